// The store's spellings of a name in another case: its lists' entries and its directories' names.
#include "store/case_spelling.h"

#include <utility>

#include "platform/system_calls.h"
#include "zel/lists.h"
#include "zel/store.h"

namespace zel::store {
namespace {

// Looks for a spelling of one name other than its own among the names it is shown.
class SpellingSearch {
 public:
  explicit SpellingSearch(std::string_view name) : name_(name), key_(platform::name_case_key(name)) {}

  // True once a spelling is found: the search may stop.
  bool offer(std::string_view candidate) {
    if (found_.empty() && candidate != name_ && platform::name_case_key(candidate) == key_) found_ = candidate;
    return !found_.empty();
  }
  // Every line of a list: a name each.
  void offer_lines(const std::string& list) {
    if (!found_.empty()) return;
    for_each_line(platform::path_from_bytes(list), [&](const Line& line) { return !offer(line.text); });
  }
  // Every FILE that a line of a group's detail list may name.
  void offer_detail_files(const std::string& list, std::string_view group) {
    if (!found_.empty()) return;
    for_each_line(platform::path_from_bytes(list), [&](const Line& line) {
      for (auto fields = read_detail_line(line.text, group); fields;
           fields = read_detail_line(line.text, group, fields->file.size() + 1)) {
        if (offer(fields->file)) return false;
      }
      return true;
    });
  }
  // Every name in a directory (whose path ends in '/'), and the long name behind a short one there.
  void offer_entries(const std::string& directory) {
    if (!found_.empty()) return;
    if (std::string long_name = platform::long_name_of(directory, name_); !long_name.empty()) {
      found_ = std::move(long_name);
      return;
    }
    const std::string path = without_final_slash(directory);
    (void)platform::list_directory(path.c_str(), [&](std::string_view entry, platform::FileKind) { offer(entry); });
  }
  [[nodiscard]] const std::string& found() const { return found_; }

 private:
  std::string_view name_;
  std::string key_;
  std::string found_;
};

}  // namespace

std::string group_spelling_in_store(const DataDirs& dirs, std::string_view group) {
  if (!platform::names_ignore_case) return {};
  SpellingSearch search(group);
  search.offer_lines(dirs.dobby_dir + std::string(group_list_name));
  search.offer_entries(dirs.dobby_dir);
  search.offer_entries(dirs.dobby_file_dir);
  search.offer_entries(dirs.dobby_list_dir);
  return search.found();
}

std::string file_spelling_in_store(const DataDirs& dirs, std::string_view group, std::string_view file) {
  if (!platform::names_ignore_case) return {};
  const std::string name(group);
  SpellingSearch search(file);
  search.offer_lines(dirs.dobby_file_dir + name);
  search.offer_detail_files(dirs.dobby_list_dir + name, group);
  search.offer_entries(dirs.dobby_dir + name + "/");
  return search.found();
}

bool is_short_name_of(std::string_view name, std::string_view spelling) {
  return platform::name_case_key(name) != platform::name_case_key(spelling);
}

}  // namespace zel::store
