// The names the store can hold, and the sentences a weaver reads for one it cannot: which
// character and why, lengths in characters, never a path of the server.
#include <algorithm>
#include <string>

#include "pages.h"

#include <zel/paths.h>
#include <zel/store.h>

namespace pages {
namespace {

using zel::store::max_file_name;
using zel::store::max_path;
using zel::store::max_value;

zel::store::NameKind kind_of(NameUse use) {
  return use == NameUse::file ? zel::store::NameKind::file : zel::store::NameKind::group;
}

// How many of the first characters of `text` fit in `room` bytes.
std::size_t characters_fitting(std::string_view text, std::size_t room) {
  std::size_t end = std::min(room, text.size());
  while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return characters(text.substr(0, end));
}

// The room a group name has: its own limit, and the longest path it goes into (a list of it).
std::size_t group_room() {
  const zel::DataDirs& dirs = zel::data_dirs();
  const std::size_t longest_directory =
      std::max({dirs.dobby_dir.size(), dirs.dobby_file_dir.size(), dirs.dobby_list_dir.size()});
  return std::min(max_value, max_path > longest_directory ? max_path - longest_directory : 0);
}

// The room a file name has in `group`: its own limit, and the pattern's path Dobby/GROUP/FILE.
std::size_t file_room(std::string_view group) {
  const std::size_t used = zel::data_dirs().dobby_dir.size() + group.size() + 1;
  return std::min(max_file_name, max_path > used ? max_path - used : 0);
}

// "The file name" or "The group name", to begin a sentence.
std::string subject(NameUse use) { return use == NameUse::file ? "The file name" : "The group name"; }

std::string too_long_words(std::string_view what, std::string_view text, std::size_t room) {
  const std::size_t has = characters(text);
  const std::size_t fit = characters_fitting(text, room);
  std::string words = std::string(what) + " has " + with_commas(has) + " characters; only the first " +
                      with_commas(fit) + " fit. Shorten it by " + with_commas(has - fit) +
                      (has - fit == 1 ? " character." : " characters.");
  if (text.size() != has) words += " (Letters outside the Latin alphabet take more room than a, b, c.)";
  return words;
}

}  // namespace

std::size_t longest_group() { return group_room(); }
std::size_t longest_comment() { return max_value; }

// The store's own name rule, so that no request reaches outside the store whatever a list holds,
// on the name as the store would hold it (on Windows, in the code page): a name the store's
// encoding cannot hold breaks the system's rule.
zel::store::NameRefusal judged(std::string_view name, NameUse use) {
  std::string why;
  const std::string stored = zel::store::from_utf8(name, why);
  if (!why.empty()) return {zel::store::NameRule::system, why};
  return zel::store::judge_name(kind_of(use), stored);
}

std::string name_problem(std::string_view name, NameUse use) { return judged(name, use).reason; }

std::string name_words(std::string_view name, NameUse use, std::string_view group) {
  const std::string what = subject(use);
  if (name.empty()) {
    return use == NameUse::file ? "The file has no name. Give it a name and choose it again."
                                : "Type the name of a group: one of those the site has, or a new one.";
  }
  const std::string again = use == NameUse::file ? " Rename the file and choose it again." : "";
  // The store's own rule says what the name breaks; the page says it in a weaver's words. A length,
  // and what the system refuses, are said below.
  const zel::store::NameRefusal broken = judged(name, use);
  const std::size_t separator = name.find_first_of("/\\");  // in UTF-8, no byte of another character
  switch (broken.rule) {
    case zel::store::NameRule::nul_byte:
      return what + " holds a NUL character, which no name in the store can hold." + again;
    case zel::store::NameRule::path_separator:
      if (separator == std::string_view::npos) break;
      return what + " holds '" + name[separator] +
             "', which separates folders, so a name in the store cannot hold it. Use another character in its "
             "place, such as '-'." +
             again;
    case zel::store::NameRule::line_end:
      return what + " holds a line break; a name must stay on one line." + again;
    case zel::store::NameRule::comma:
      return what +
             " holds a comma, which the store's lists use to tell a pattern's name from its group and comment. Use "
             "another character in its place, such as ';'." +
             again;
    case zel::store::NameRule::directory:
      return "'" + std::string(name) + "' names a folder, not a pattern or group. Choose another name.";
    case zel::store::NameRule::group_list:
      return "'" + std::string(name) +
             "' is the name under which the store keeps its list of groups, so no group can have it. Choose another "
             "name.";
    case zel::store::NameRule::none:
    case zel::store::NameRule::too_long:
    case zel::store::NameRule::empty:
    case zel::store::NameRule::system:
      break;
  }
  if (use == NameUse::group && (name.front() == ' ' || name.back() == ' ')) {
    std::string_view trimmed = name;
    while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
    return "The group name " + std::string(name.front() == ' ' ? "begins" : "ends") +
           " with a blank, so it would look the same as " + quoted(trimmed) + ". Remove the blank.";
  }
  const std::size_t room = use == NameUse::file ? file_room(group) : group_room();
  if (name.size() > room) {
    return too_long_words(use == NameUse::file && room < max_file_name ? what + " (in this group)" : what, name, room);
  }
  // Whatever else the store's rule refuses (on Windows: a device name, a character the system
  // forbids, a final dot or blank), in its own words.
  if (broken)
    return what + " " + quoted(name) + " cannot be used in the store: it " + broken.reason + ". Choose another name.";
  return {};
}

std::string comment_words(std::string_view comment) {
  const zel::store::NameRefusal broken = zel::store::judge_comment(comment);
  if (broken.rule == zel::store::NameRule::line_end) return "The comment holds a line break; it must stay on one line.";
  if (broken.rule == zel::store::NameRule::too_long) return too_long_words("The comment", comment, max_value);
  return broken ? "The comment " + broken.reason + "." : std::string();
}

}  // namespace pages
