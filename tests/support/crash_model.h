// A store as file system nodes, the operations runs made on it, and the states a power loss may
// leave of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zel::test {

struct Node {
  bool directory = false;
  std::string bytes;                   // a file's content
  std::map<std::string, int> entries;  // a directory's names, each naming a node
};

// A file system tree of regular files and directories; node 0 is the root. A node no name leads
// to is not part of the tree as a reader sees it.
struct Tree {
  std::vector<Node> nodes{Node{true, {}, {}}};
};

// The regular files and directories below `root`, read from disk.
Tree load_tree(const std::filesystem::path& root);

// Every file and directory a reader finds in `tree`, by relative path, as snapshot() shows them:
// a file's bytes, "<dir>" for a directory.
std::map<std::string, std::string> files_of(const Tree& tree);

// Writes the files and directories a reader finds in `tree` below `root`, which exists and is
// empty. A file with two names becomes two files.
void materialize(const Tree& tree, const std::filesystem::path& root);

enum class OpKind {
  write,     // `bytes` at `offset` of file `node`
  truncate,  // file `node` cut or extended to `offset` bytes
  entry,     // name `name` of directory `node` now names `target`, or is removed when it is -1
  rename,    // name `name` of directory `node` moves to `to_name` of directory `to_dir`
  flush,     // fsync of `node`: a file's bytes and size, or a directory's names
};

struct Op {
  OpKind kind = OpKind::flush;
  int node = -1;
  std::string name;
  int target = -1;  // entry and rename: the node named
  int to_dir = -1;
  std::string to_name;
  std::uint64_t offset = 0;
  std::string bytes;
  std::string what;  // the call and its bytes, for messages
  int run = 0;       // which of the recorded runs made it
};

// Carries out one operation on `tree`.
void apply(const Op& op, Tree& tree);

// What a crash keeps, under these rules (and no other ordering):
// - an operation followed, before the crash, by a flush of its node (a write or a size change: of
//   its file; a name: of its directory; a rename: of either of its directories) is kept;
// - each file's other writes and size changes are kept in the order they were made: some first of
//   them, the last kept write possibly cut short after any byte (only written bytes ever appear);
// - each other name operation, in any directory, is kept or lost on its own;
// - each other rename is kept whole or lost whole.
struct CrashState {
  std::size_t after = 0;  // operations done before the crash
  Tree tree;
  std::vector<std::string> lost;  // the operations lost or cut, for messages
};

struct Bounds {
  std::size_t every_combination_up_to = 512;  // per crash point: all of them when there are so few
  std::size_t sample = 160;                   // otherwise so many drawn at random, and the two extremes
  std::uint32_t seed = 20261220;
};

struct Exploration {
  std::size_t crash_points = 0;
  std::size_t sampled_points = 0;  // crash points with too many combinations, sampled
  std::size_t combinations = 0;
};

// Builds, for every crash point of `ops` on `initial` (which holds every node the operations
// name, new ones empty and nameless), the states the rules allow, and hands each to `visit`.
Exploration explore(const Tree& initial, const std::vector<Op>& ops, const Bounds& bounds,
                    const std::function<void(const CrashState&)>& visit);

}  // namespace zel::test
