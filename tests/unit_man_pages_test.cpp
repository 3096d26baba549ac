// The manual pages name every finding kind, every refusal and every exit status that the commands'
// own lists hold, and nothing else under those headings: the pages cannot drift from the code.
#include <gtest/gtest.h>

#include <fstream>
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

std::string page_text(const std::string& name) {
  std::ifstream file(std::string(ZEL_SOURCE_DIR) + "/man/" + name);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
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

TEST(ManPages, DobbyRegisterNamesEveryRefusalAndExitStatus) {
  const std::string page = page_text("dobby-register.1");
  ASSERT_FALSE(page.empty());
  const std::vector<std::string> items = bullets(section(page, "REFUSED REGISTRATIONS"));
  ASSERT_EQ(items.size(), store::refusal_rules.size()) << "one bullet per refusal rule";
  for (std::size_t k = 0; k < items.size(); ++k) {
    EXPECT_TRUE(items[k].starts_with(store::refusal_rules[k]))
        << "bullet " << k + 1 << " reads '" << items[k] << "'; the rule is '" << store::refusal_rules[k] << "'";
  }
  EXPECT_EQ(tagged_items(section(page, "EXIT STATUS")), statuses(exit_statuses));
}

TEST(ManPages, DobbyCheckNamesEveryKindAndExitStatus) {
  const std::string page = page_text("dobby-check.1");
  ASSERT_FALSE(page.empty());
  const std::set<std::string> kinds(check::kind_words.begin(), check::kind_words.end());
  EXPECT_EQ(tagged_items(section(page, "FINDINGS")), kinds);
  EXPECT_EQ(tagged_items(section(page, "EXIT STATUS")), statuses(check::exit_statuses));
}

}  // namespace
}  // namespace zel
