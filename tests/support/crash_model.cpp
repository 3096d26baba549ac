// The crash model: which operations a power loss keeps, and the trees that follow.
#include "support/crash_model.h"

#include <algorithm>
#include <random>
#include <set>

#include "support/file_bytes.h"

namespace zel::test {
namespace fs = std::filesystem;

namespace {

int load_node(const fs::path& path, Tree& tree) {
  const int id = static_cast<int>(tree.nodes.size());
  tree.nodes.emplace_back();
  if (fs::is_directory(fs::symlink_status(path))) {
    tree.nodes[static_cast<std::size_t>(id)].directory = true;
    for (const auto& entry : fs::directory_iterator(path)) {
      const int child = load_node(entry.path(), tree);
      tree.nodes[static_cast<std::size_t>(id)].entries[entry.path().filename().string()] = child;
    }
  } else {
    tree.nodes[static_cast<std::size_t>(id)].bytes = read_bytes(path);
  }
  return id;
}

// Calls `visit(path, node)` for every node a name leads to, parents first.
void walk(const Tree& tree, int dir, const std::string& prefix,
          const std::function<void(const std::string&, const Node&)>& visit) {
  for (const auto& [name, id] : tree.nodes[static_cast<std::size_t>(dir)].entries) {
    const Node& node = tree.nodes[static_cast<std::size_t>(id)];
    const std::string path = prefix.empty() ? name : prefix + "/" + name;
    visit(path, node);
    if (node.directory) walk(tree, id, path, visit);
  }
}

Node& at(Tree& tree, int id) { return tree.nodes[static_cast<std::size_t>(id)]; }

// One way a group of unflushed operations may come through a crash.
struct Choice {
  std::vector<std::size_t> kept;  // indices into the operations
  std::size_t torn = SIZE_MAX;    // the operation among `kept` whose write is cut, if any
  std::size_t torn_bytes = 0;
};

// The ways through a crash of one file's unflushed writes and size changes: some first of them,
// the last write kept perhaps cut.
std::vector<Choice> choices_of_file(const std::vector<Op>& ops, const std::vector<std::size_t>& group) {
  std::vector<Choice> choices;
  for (std::size_t count = 0; count <= group.size(); ++count) {
    Choice whole;
    whole.kept.assign(group.begin(), group.begin() + static_cast<long>(count));
    const Op* last = count == 0 ? nullptr : &ops[group[count - 1]];
    if (last != nullptr && last->kind == OpKind::write && last->bytes.size() >= 2) {
      const std::size_t size = last->bytes.size();
      // Cut after the first byte, in the middle, before the line end, between its CR and LF.
      std::set<std::size_t> cuts{1, size / 2, size - 1};
      if (size > 2) cuts.insert(size - 2);
      for (const std::size_t cut : cuts) {
        Choice torn = whole;
        torn.torn = group[count - 1];
        torn.torn_bytes = cut;
        choices.push_back(torn);
      }
    }
    choices.push_back(whole);  // last: so that the last choice of all keeps everything whole
  }
  return choices;
}

// The ways through a crash of one directory's unflushed names: each kept or lost on its own.
std::vector<Choice> choices_of_each(const std::vector<std::size_t>& group) {
  std::vector<Choice> choices;
  if (group.size() > 16) {  // too many for every subset: none, all, and all but one
    choices.push_back({});
    for (std::size_t skipped = 0; skipped <= group.size(); ++skipped) {
      Choice choice;
      for (std::size_t i = 0; i < group.size(); ++i) {
        if (i != skipped) choice.kept.push_back(group[i]);
      }
      choices.push_back(choice);
    }
    return choices;
  }
  for (std::size_t mask = 0; mask < (std::size_t{1} << group.size()); ++mask) {
    Choice choice;
    for (std::size_t i = 0; i < group.size(); ++i) {
      if ((mask >> i) & 1U) choice.kept.push_back(group[i]);
    }
    choices.push_back(choice);
  }
  return choices;
}

}  // namespace

Tree load_tree(const fs::path& root) {
  Tree tree;
  tree.nodes.clear();
  load_node(root, tree);
  return tree;
}

std::map<std::string, std::string> files_of(const Tree& tree) {
  std::map<std::string, std::string> files;
  walk(tree, 0, "",
       [&](const std::string& path, const Node& node) { files[path] = node.directory ? "<dir>" : node.bytes; });
  return files;
}

void materialize(const Tree& tree, const fs::path& root) {
  walk(tree, 0, "", [&](const std::string& path, const Node& node) {
    if (node.directory) {
      fs::create_directory(root / path);
    } else {
      write_bytes(root / path, node.bytes);
    }
  });
}

void apply(const Op& op, Tree& tree) {
  switch (op.kind) {
    case OpKind::write: {
      std::string& bytes = at(tree, op.node).bytes;
      if (bytes.size() < op.offset + op.bytes.size()) bytes.resize(op.offset + op.bytes.size(), '\0');
      bytes.replace(op.offset, op.bytes.size(), op.bytes);
      break;
    }
    case OpKind::truncate:
      at(tree, op.node).bytes.resize(op.offset, '\0');
      break;
    case OpKind::entry:
      if (op.target < 0) {
        at(tree, op.node).entries.erase(op.name);
      } else {
        at(tree, op.node).entries[op.name] = op.target;
      }
      break;
    case OpKind::rename:
      at(tree, op.node).entries.erase(op.name);
      at(tree, op.to_dir).entries[op.to_name] = op.target;
      break;
    case OpKind::flush:
      break;
  }
}

Exploration explore(const Tree& initial, const std::vector<Op>& ops, const Bounds& bounds,
                    const std::function<void(const CrashState&)>& visit) {
  Exploration done;
  std::mt19937 random(bounds.seed);
  for (std::size_t after = 0; after <= ops.size(); ++after) {
    ++done.crash_points;
    // Which operations before the crash a later flush made durable.
    std::vector<bool> durable(after, false);
    for (std::size_t i = 0; i < after; ++i) {
      const Op& op = ops[i];
      if (op.kind == OpKind::flush) {
        durable[i] = true;
        continue;
      }
      bool from = false, to = false;  // a flush of its node; of the directory a rename moves into
      for (std::size_t j = i + 1; j < after; ++j) {
        if (ops[j].kind != OpKind::flush) continue;
        if (ops[j].node == op.node) from = true;
        if (op.kind == OpKind::rename && ops[j].node == op.to_dir) to = true;
      }
      durable[i] = from || to;
    }
    // The unflushed operations in their groups, each group with its ways through the crash.
    std::map<int, std::vector<std::size_t>> files, directories;
    std::vector<std::vector<Choice>> groups;
    for (std::size_t i = 0; i < after; ++i) {
      if (durable[i]) continue;
      const Op& op = ops[i];
      if (op.kind == OpKind::write || op.kind == OpKind::truncate) {
        files[op.node].push_back(i);
      } else if (op.kind == OpKind::entry) {
        directories[op.node].push_back(i);
      } else {
        groups.push_back({Choice{}, Choice{{i}}});  // a rename: whole or not at all
      }
    }
    for (const auto& [node, group] : files) groups.push_back(choices_of_file(ops, group));
    for (const auto& [node, group] : directories) groups.push_back(choices_of_each(group));

    std::size_t total = 1;
    for (const auto& group : groups) total = std::min(total * group.size(), SIZE_MAX / 1024);

    const auto build = [&](const std::vector<std::size_t>& pick) {
      std::vector<bool> kept = durable;
      std::size_t torn = SIZE_MAX, torn_bytes = 0;
      for (std::size_t g = 0; g < groups.size(); ++g) {
        const Choice& choice = groups[g][pick[g]];
        for (const std::size_t i : choice.kept) kept[i] = true;
        if (choice.torn != SIZE_MAX) {
          torn = choice.torn;
          torn_bytes = choice.torn_bytes;
        }
      }
      CrashState state{after, initial, {}};
      for (std::size_t i = 0; i < after; ++i) {
        if (!kept[i]) {
          state.lost.push_back("lost: " + ops[i].what);
          continue;
        }
        if (i == torn) {
          Op cut = ops[i];
          cut.bytes.resize(torn_bytes);
          state.lost.push_back("cut after " + std::to_string(torn_bytes) + (torn_bytes == 1 ? " byte: " : " bytes: ") +
                               ops[i].what);
          apply(cut, state.tree);
        } else {
          apply(ops[i], state.tree);
        }
      }
      ++done.combinations;
      visit(state);
    };

    std::vector<std::size_t> pick(groups.size(), 0);
    if (total <= bounds.every_combination_up_to) {
      for (std::size_t n = 0; n < total; ++n) {
        build(pick);
        for (std::size_t g = 0; g < groups.size() && ++pick[g] == groups[g].size(); ++g) pick[g] = 0;
      }
    } else {
      ++done.sampled_points;
      build(pick);  // everything unflushed lost
      for (std::size_t g = 0; g < groups.size(); ++g) pick[g] = groups[g].size() - 1;
      build(pick);  // everything kept whole
      for (std::size_t n = 0; n < bounds.sample; ++n) {
        for (std::size_t g = 0; g < groups.size(); ++g) {
          pick[g] = std::uniform_int_distribution<std::size_t>(0, groups[g].size() - 1)(random);
        }
        build(pick);
      }
    }
  }
  return done;
}

}  // namespace zel::test
