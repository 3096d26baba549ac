// The manual pages name every finding kind, every refusal and every exit status that the commands'
// own lists hold, and nothing else under those headings; the Windows pages name every kind, every
// refusal and (on Windows, where they hold) every exit code; and some test shows each refusal and
// kind: the pages and the tests cannot drift from the code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check/finding.h"
#include "check/run.h"
#include "command/run.h"
#include "store/refusals.h"

namespace zel {
namespace {

std::string source_text(const std::filesystem::path& path) {
  std::ifstream file(std::filesystem::path(ZEL_SOURCE_DIR) / path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string page_text(const std::string& name) { return source_text(std::filesystem::path("man") / name); }

// The text of a Windows page's section headed `heading` (a line of its own, not indented), up to
// the next heading, with each run of blanks and line ends as one blank: as a reader takes it.
std::string windows_section(const std::string& name, const std::string& heading) {
  std::istringstream lines(source_text(std::filesystem::path("docs") / "windows" / name));
  std::string found;
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != ' ') {
      inside = line == heading;
      continue;
    }
    if (!inside) continue;
    for (const char c : line) {
      if (c != ' ' && c != '\r') {
        found += c;
      } else if (!found.empty() && found.back() != ' ') {
        found += ' ';
      }
    }
    if (!found.empty() && found.back() != ' ') found += ' ';
  }
  return found;
}

// Whether `text` holds `word` as a word of its own: not inside a longer kind word.
bool names_word(std::string_view text, std::string_view word) {
  const auto part_of_word = [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; };
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !part_of_word(text[at - 1])) && (end == text.size() || !part_of_word(text[end]))) return true;
  }
  return false;
}

// Every test's source, end to end, and the checks that scripts make (scripts/check-shared runs the
// command on shares), with each string literal that a line end splits joined again ("...one of them
// may "\n "lie outside..."): what the tests expect the commands to write.
std::string test_sources() {
  std::string all;
  const std::filesystem::path root(ZEL_SOURCE_DIR);
  for (const auto& entry : std::filesystem::directory_iterator(root / "tests")) {
    const std::filesystem::path& path = entry.path();
    if (path.extension() == ".cpp" && path.filename() != "unit_man_pages_test.cpp") {
      all += source_text(std::filesystem::relative(path, root));
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(root / "scripts")) {
    if (entry.path().filename().string().starts_with("check-")) {
      all += source_text(std::filesystem::relative(entry.path(), root));
    }
  }
  return std::regex_replace(all, std::regex("\"[ \t]*\r?\n[ \t]*\""), "");
}

// The lines of the section headed `heading` (".SH HEADING"), up to the next heading.
std::vector<std::string> section(const std::string& page, const std::string& heading) {
  std::istringstream lines(page);
  std::vector<std::string> found;
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".SH ")) {
      inside = line == ".SH " + heading;
    } else if (inside) {
      found.push_back(line);
    }
  }
  return found;
}

// The words that the section's ".TP" items name in bold: ".TP" then ".B WORD", or several words
// in one tag as ".B WORD\fR, \fBWORD".
std::set<std::string> tagged_items(const std::vector<std::string>& lines) {
  static const std::string between = "\\fR, \\fB";
  std::set<std::string> items;
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
    if (lines[k] != ".TP" || !lines[k + 1].starts_with(".B ")) continue;
    std::string tag = lines[k + 1].substr(3);
    for (std::size_t at; (at = tag.find(between)) != std::string::npos; tag.erase(0, at + between.size())) {
      items.insert(tag.substr(0, at));
    }
    items.insert(tag);
  }
  return items;
}

// The text of each ".IP \(bu" item as a reader sees it: its text lines joined, "\e" a backslash,
// font requests' own words kept.
std::vector<std::string> bullets(const std::vector<std::string>& lines) {
  std::vector<std::string> items;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line.starts_with(".IP \\(bu")) {
      items.emplace_back();
      inside = true;
      continue;
    }
    if (!inside) continue;
    std::string text = line;
    if (text.starts_with(".")) {
      const std::size_t blank = text.find(' ');
      text = blank == std::string::npos ? "" : text.substr(blank + 1);
    }
    for (std::size_t at; (at = text.find("\\e")) != std::string::npos;) text.replace(at, 2, "\\");
    if (!items.back().empty() && !text.empty()) items.back() += ' ';
    items.back() += text;
  }
  return items;
}

template <typename Table>
std::set<std::string> statuses(const Table& table) {
  std::set<std::string> numbers;
  for (const auto& exit : table) numbers.insert(std::to_string(exit.status));
  return numbers;
}

// The exit codes a Windows page's section lists, each at the start of a line of its own.
std::set<std::string> listed_codes(const std::string& name, const std::string& heading) {
  std::istringstream lines(source_text(std::filesystem::path("docs") / "windows" / name));
  std::set<std::string> codes;
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != ' ') {
      inside = line == heading;
      continue;
    }
    const std::size_t first = line.find_first_not_of(' ');
    if (!inside || first != 4) continue;
    const std::size_t end = line.find(' ', first);
    const std::string word = line.substr(first, end - first);
    if (word.find_first_not_of("-0123456789") == std::string::npos) codes.insert(word);
  }
  return codes;
}

TEST(ManPages, DobbyRegisterNamesEveryRefusalAndExitStatus) {
  const std::string page = page_text("dobby-register.1");
  ASSERT_FALSE(page.empty());
  const std::vector<std::string> items = bullets(section(page, "REFUSED REGISTRATIONS"));
  ASSERT_EQ(items.size(), store::refusal_rules.size()) << "one bullet per refusal rule";
  for (std::size_t k = 0; k < items.size(); ++k) {
    EXPECT_TRUE(items[k].starts_with(store::refusal_rules[k]))
        << "bullet " << k + 1 << " reads '" << items[k] << "'; the rule is '" << store::refusal_rules[k] << "'";
  }
#ifdef _WIN32
  // The exit status of a run that cannot write its status file is the system's (-1 on Windows):
  // the page for Windows, where the Windows --help points, holds that system's.
  EXPECT_EQ(listed_codes("dobby-register.txt", "EXIT CODE"), statuses(exit_statuses));
#else
  EXPECT_EQ(tagged_items(section(page, "EXIT STATUS")), statuses(exit_statuses));
#endif
}

TEST(ManPages, DobbyCheckNamesEveryKindAndExitStatus) {
  const std::string page = page_text("dobby-check.1");
  ASSERT_FALSE(page.empty());
  const std::set<std::string> kinds(check::kind_words.begin(), check::kind_words.end());
  EXPECT_EQ(tagged_items(section(page, "FINDINGS")), kinds);
  EXPECT_EQ(tagged_items(section(page, "EXIT STATUS")), statuses(check::exit_statuses));
  EXPECT_EQ(listed_codes("dobby-check.txt", "EXIT CODE"), statuses(check::exit_statuses));
}

TEST(ManPages, TheWindowsPagesNameEveryRefusalAndKind) {
  const std::string refusals = windows_section("dobby-register.txt", "REFUSED REGISTRATIONS");
  ASSERT_FALSE(refusals.empty());
  for (const std::string_view rule : store::refusal_rules) {
    EXPECT_NE(refusals.find(rule), std::string::npos)
        << "dobby-register.txt does not name the refusal '" << rule << "'";
  }
  const std::string kinds = windows_section("dobby-check.txt", "FINDINGS");
  ASSERT_FALSE(kinds.empty());
  for (const std::string_view word : check::kind_words) {
    EXPECT_TRUE(names_word(kinds, word)) << "dobby-check.txt does not name " << word;
  }
}

// Words that a message of `refusal` shows whatever it names: the longest stretch of its words
// between the details ("refused: the path " of "the path {} {}").
std::string_view own_words(store::Refusal refusal) {
  const std::string_view words = store::refusal_words[static_cast<std::size_t>(refusal)];
  std::string_view longest = store::refused_prefix;
  std::size_t at = 0;
  for (std::size_t slot = words.find("{}"); at < words.size(); slot = words.find("{}", at)) {
    const std::string_view piece =
        words.substr(at, slot == std::string_view::npos ? std::string_view::npos : slot - at);
    if (piece.size() > longest.size()) longest = piece.substr(0, piece.find_last_not_of(" ;:") + 1);
    if (slot == std::string_view::npos) break;
    at = slot + 2;
  }
  return longest;
}

// Each refusal's words and each kind, as the commands write them, stand in some test's expectations.
TEST(ManPages, SomeTestShowsEveryRefusalAndKind) {
  const std::string tests = test_sources();
  // The refusals whose words are mostly what they name (a value and the name rule's reason,
  // store::judge_name), and one that tests show in part: a message of each, as a test shows it.
  const std::map<store::Refusal, std::string_view> shown_by_value{
      {store::Refusal::empty_name, "refused: the group name '' is empty"},
      {store::Refusal::bad_character, "holds a path separator"},
      {store::Refusal::group_list_as_group, "is the group list's own name"},
      {store::Refusal::comment_line_end, "refused: the comment '"},
      {store::Refusal::value_too_long, "bytes long; at most"},
      {store::Refusal::system_name, "is a device name on Windows"},
      {store::Refusal::unheld_token, "token 0 (filename_arg=) holds U+"},
      {store::Refusal::other_upload, "is not the file this run was started to file"},
  };
  for (std::size_t k = 0; k < store::refusal_words.size(); ++k) {
    const auto refusal = static_cast<store::Refusal>(k);
    const auto by_value = shown_by_value.find(refusal);
    const std::string_view shown = by_value != shown_by_value.end() ? by_value->second : own_words(refusal);
    EXPECT_NE(tests.find(shown), std::string::npos)
        << "no test shows the refusal '" << store::refusal_words[k] << "' with '" << shown << "'";
  }
  for (const std::string_view word : check::kind_words) {
    const std::string text = ": " + std::string(word) + ": ";
    const std::string json = "\"kind\": \"" + std::string(word) + "\"";
    EXPECT_TRUE(tests.find(text) != std::string::npos || tests.find(json) != std::string::npos)
        << "no test shows a finding of the kind " << word;
  }
}

}  // namespace
}  // namespace zel
