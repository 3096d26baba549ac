// A repair settles a store in one run, over random damaged stores: lists missing, with repeated,
// torn, LF-only and empty lines and names that are refused. Each store is held to a small model of
// the rules: after one --repair every list holds what the model says, a check shows exactly the
// findings that a repair does not mend, and a second repair changes no byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/file_bytes.h"
#include "support/line_rule.h"
#include "support/run_command.h"
#include "support/store.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// The model's rule of names: the refused names these stores hold are those with a comma, and the
// group list's own name as a group.
bool bad_file(const std::string& name) { return name.empty() || name.find(',') != std::string::npos; }
bool bad_group(const std::string& name) { return bad_file(name) || name == "dobegrouplist"; }

// A list as a repair leaves it: its distinct non-empty lines in order; nullopt when there is none.
using List = std::optional<std::vector<std::string>>;

List entries_of(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  std::vector<std::string> entries;
  test::visit_lines(*bytes, [&](const test::Line& line) {
    const std::string text(line.text);
    if (!text.empty() && std::find(entries.begin(), entries.end(), text) == entries.end()) entries.push_back(text);
    return false;
  });
  return entries;
}

bool holds(const List& list, const std::string& text) {
  return list && std::find(list->begin(), list->end(), text) != list->end();
}

struct Group {
  bool directory = false;
  std::set<std::string> patterns;                     // regular files in its directory
  std::optional<std::string> file_list, detail_list;  // bytes as laid out
};

struct StoreLayout {
  std::optional<std::string> group_list;
  std::map<std::string, Group> groups;
};

// One random damaged store. Names come from small pools, so that lines repeat.
StoreLayout random_store(std::mt19937& random) {
  const auto pick = [&](const std::vector<std::string>& pool) {
    return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
  };
  const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
  // A list's bytes from texts of `pool`: empty lines, LF ends, and a torn (unended, maybe cut) last line.
  const auto list_bytes = [&](const std::vector<std::string>& pool) -> std::optional<std::string> {
    if (chance(25)) return std::nullopt;
    std::string bytes;
    const int lines = std::uniform_int_distribution<int>(0, 5)(random);
    for (int k = 0; k < lines; ++k) {
      const std::string text = chance(12) ? "" : pick(pool);
      if (k == lines - 1 && !text.empty() && chance(25)) {
        bytes += text.substr(0, std::uniform_int_distribution<std::size_t>(1, text.size())(random));
        break;
      }
      bytes += text + (chance(20) ? "\n" : "\r\n");
    }
    return bytes;
  };
  const std::vector<std::string> group_names{"g1", "g2", "g3", "x,y"};
  const std::vector<std::string> file_names{"f1", "f2", "f3", "a,b"};
  StoreLayout store;
  std::vector<std::string> listed_pool = group_names;
  listed_pool.emplace_back("dobegrouplist");
  store.group_list = list_bytes(listed_pool);
  for (const std::string& name : group_names) {
    Group group;
    group.directory = chance(70);
    if (group.directory) {
      for (const std::string& file : file_names) {
        if (chance(50)) group.patterns.insert(file);
      }
    }
    group.file_list = list_bytes(file_names);
    std::vector<std::string> details;
    for (const char* file : {"f1", "f2", "f3", "a,b", "f9"}) details.push_back(std::string(file) + "," + name + ",c");
    details.push_back("f1,g9,c");
    group.detail_list = list_bytes(details);
    store.groups[name] = group;
  }
  return store;
}

void lay_out(const test::Store& site, const StoreLayout& store) {
  if (store.group_list) test::write_bytes(site.data() / "Dobby/dobegrouplist", *store.group_list);
  for (const auto& [name, group] : store.groups) {
    if (group.directory) fs::create_directory(site.data() / "Dobby" / name);
    for (const std::string& file : group.patterns) test::write_bytes(site.data() / "Dobby" / name / file, "p");
    if (group.file_list) test::write_bytes(site.data() / "DobbyFile" / name, *group.file_list);
    if (group.detail_list) test::write_bytes(site.data() / "DobbyList" / name, *group.detail_list);
  }
}

// The files of `file_list` that a detail line of `group` begins with, read from each ",G," in it.
bool described(const std::string& detail, const std::string& group, const List& file_list, std::string* unlisted,
               const std::set<std::string>& candidates) {
  const std::string separator = "," + group + ",";
  bool matched = false;
  for (std::size_t at = detail.find(separator); at != std::string::npos; at = detail.find(separator, at + 1)) {
    const std::string file = detail.substr(0, at);
    if (holds(file_list, file)) {
      matched = true;
    } else if (unlisted != nullptr && candidates.contains(file)) {
      *unlisted = file;
    }
  }
  return matched;
}

struct ModelGroup {
  bool directory = false;
  std::set<std::string> patterns;
  List file_list, detail_list;
};

struct Model {
  List group_list;
  std::map<std::string, ModelGroup> groups;  // every name that stands anywhere
};

// The store after one repair: the lists made whole, then what may be added, pass after pass,
// until nothing more may be.
Model repaired(const StoreLayout& store) {
  Model model;
  model.group_list = entries_of(store.group_list);
  for (const auto& [name, group] : store.groups) {
    model.groups[name] = {group.directory, group.patterns, entries_of(group.file_list), entries_of(group.detail_list)};
  }
  if (model.group_list) {
    for (const std::string& name : *model.group_list) model.groups.try_emplace(name);
  }
  for (bool changed = true; changed;) {
    changed = false;
    std::map<std::string, std::set<std::string>> files;
    std::set<std::string> groups;
    for (const auto& [name, group] : model.groups) {
      if (bad_group(name)) continue;
      std::set<std::string> unlisted;
      for (const std::string& file : group.patterns) {
        if (!bad_file(file) && !holds(group.file_list, file)) unlisted.insert(file);
      }
      if (group.detail_list) {
        for (const std::string& detail : *group.detail_list) {
          std::string named;
          described(detail, name, group.file_list, &named, unlisted);
          if (!named.empty()) files[name].insert(named);
        }
      }
      if (!holds(model.group_list, name) && group.directory && group.file_list && group.detail_list)
        groups.insert(name);
    }
    for (const auto& [name, added] : files) {
      List& list = model.groups[name].file_list;
      if (!list) list.emplace();
      list->insert(list->end(), added.begin(), added.end());
      changed = true;
    }
    if (!groups.empty()) {
      if (!model.group_list) model.group_list.emplace();
      model.group_list->insert(model.group_list->end(), groups.begin(), groups.end());
      changed = true;
    }
  }
  return model;
}

std::string crlf_bytes(const List& list) {
  if (!list) return "<missing>";
  std::string bytes;
  for (const std::string& entry : *list) bytes += entry + "\r\n";
  return bytes;
}

// A finding as path, line and kind.
using Found = std::tuple<std::string, std::uint64_t, std::string>;

// What a check of the repaired store finds, by the model: the findings no repair mends.
std::set<Found> remaining(const Model& model) {
  std::set<Found> found;
  const std::string root = "../zeldata/";
  const std::string group_list = root + "Dobby/dobegrouplist";
  const auto line_of = [](const List& list, const std::string& text) -> std::uint64_t {
    return static_cast<std::uint64_t>(std::find(list->begin(), list->end(), text) - list->begin()) + 1;
  };
  for (const auto& [name, group] : model.groups) {
    const bool listed = holds(model.group_list, name);
    const std::string directory = root + "Dobby/" + name;
    const std::string file_list = root + "DobbyFile/" + name;
    const std::string detail_list = root + "DobbyList/" + name;
    if (bad_group(name)) {
      if (listed) found.emplace(group_list, line_of(model.group_list, name), "bad-name");
      if (group.directory) found.emplace(directory, 0, "bad-name");
      if (group.file_list) found.emplace(file_list, 0, "bad-name");
      if (group.detail_list) found.emplace(detail_list, 0, "bad-name");
      continue;
    }
    if (!listed && !group.directory && !group.file_list && !group.detail_list) continue;
    if (listed) {
      const std::uint64_t line = line_of(model.group_list, name);
      if (!group.directory) found.emplace(group_list, line, "group-without-directory");
      if (!group.file_list) found.emplace(group_list, line, "group-without-file-list");
      if (!group.detail_list) found.emplace(group_list, line, "group-without-detail-list");
    } else {
      if (group.directory) found.emplace(directory, 0, "group-not-listed");
      if (group.file_list) found.emplace(file_list, 0, "group-not-listed");
      if (group.detail_list) found.emplace(detail_list, 0, "group-not-listed");
    }
    const std::vector<std::string> entries = group.file_list.value_or(std::vector<std::string>{});
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (bad_file(entries[k])) {
        found.emplace(file_list, k + 1, "bad-name");
      } else if (!group.patterns.contains(entries[k])) {
        found.emplace(file_list, k + 1, "pattern-missing");
      }
    }
    for (const std::string& pattern : group.patterns) {
      if (bad_file(pattern)) {
        found.emplace(directory + "/" + pattern, 0, "bad-name");
      } else if (!holds(group.file_list, pattern)) {
        found.emplace(directory + "/" + pattern, 0, "pattern-not-listed");
      }
    }
    std::set<std::string> with_detail;
    const std::vector<std::string> details = group.detail_list.value_or(std::vector<std::string>{});
    for (std::size_t k = 0; k < details.size(); ++k) {
      if (!described(details[k], name, group.file_list, nullptr, {}))
        found.emplace(detail_list, k + 1, "detail-without-file");
      for (const std::string& entry : entries) {
        if (details[k].starts_with(entry + "," + name + ",")) with_detail.insert(entry);
      }
    }
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (!bad_file(entries[k]) && !with_detail.contains(entries[k])) {
        found.emplace(file_list, k + 1, "file-without-detail");
      }
    }
  }
  return found;
}

// The findings of a check's text output as path, line and kind.
std::set<Found> parse_findings(const std::string& out) {
  std::set<Found> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t kind_end = line.find(": ", line.find(": ") + 2);
    const std::size_t first = line.find(": ");
    std::string place = line.substr(0, first);
    const std::string kind = line.substr(first + 2, kind_end - first - 2);
    std::uint64_t number = 0;
    if (const std::size_t colon = place.rfind(':'); colon != std::string::npos) {
      number = std::stoull(place.substr(colon + 1));
      place.resize(colon);
    }
    found.emplace(place, number, kind);
  }
  return found;
}

std::string describe(const StoreLayout& store) {
  std::ostringstream text;
  const auto bytes = [](const std::optional<std::string>& list) {
    return list ? ::testing::PrintToString(*list) : std::string("<missing>");
  };
  text << "Dobby/dobegrouplist " << bytes(store.group_list) << "\n";
  for (const auto& [name, group] : store.groups) {
    text << name << ": directory " << group.directory << ", patterns";
    for (const std::string& file : group.patterns) text << " " << file;
    text << ", file list " << bytes(group.file_list) << ", detail list " << bytes(group.detail_list) << "\n";
  }
  return text.str();
}

TEST(RepairProperty, OneRepairSettlesEveryRandomDamagedStore) {
  std::mt19937 random(17);
  for (int round = 0; round < 60; ++round) {
    const StoreLayout store = random_store(random);
    SCOPED_TRACE("store " + std::to_string(round) + ":\n" + describe(store));
    const test::Store site;
    lay_out(site, store);
    const Model model = repaired(store);

    const auto repair = test::run_check(site.site(), {"--repair", "--quiet"});
    ASSERT_NE(repair.exit_status, 2) << repair.err;
    EXPECT_EQ(test::read_bytes(site.data() / "Dobby/dobegrouplist"), crlf_bytes(model.group_list));
    for (const auto& [name, group] : model.groups) {
      if (name == "dobegrouplist") continue;
      EXPECT_EQ(test::read_bytes(site.data() / "DobbyFile" / name), crlf_bytes(group.file_list)) << name;
      EXPECT_EQ(test::read_bytes(site.data() / "DobbyList" / name), crlf_bytes(group.detail_list)) << name;
    }

    const std::set<Found> expected = remaining(model);
    const auto files = test::snapshot(site.root());
    const auto check = test::run_check(site.site(), {"--quiet"});
    EXPECT_EQ(parse_findings(check.out), expected) << check.out;
    EXPECT_EQ(check.exit_status, expected.empty() ? 0 : 1);

    const auto again = test::run_check(site.site(), {"--repair", "--quiet"});
    EXPECT_EQ(again.out, check.out) << "the second repair changed something";
    EXPECT_EQ(test::snapshot(site.root()), files) << "the second repair changed a byte";
    if (::testing::Test::HasFailure()) break;  // one store's story is enough to read
  }
}

}  // namespace
}  // namespace zel
