// strace logs turned into operations on a tree: names resolved, descriptors followed, writes placed.
#include "support/fs_trace.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <tuple>

#include "support/file_bytes.h"

namespace zel::test {
namespace {

// One completed system call of a run. calls_of() fills these in, record() sorts them by time, then
// run, then line, and Recorder::follow() replays them in that order.
struct Call {
  std::int64_t time = 0;  // nanoseconds
  std::size_t run = 0;
  // Zero-based number of the line in its log, breaking ties between equal times; a joined call
  // carries the number of its resumed line.
  std::size_t line = 0;
  std::string name;
  std::vector<std::string> args;
  long long result = 0;
  std::string text;  // the line as logged
};

// The fraction is padded on the right to nine digits before it is read as a number: "12" and "34"
// give 12,340,000,000, not 12,000,000,034.
std::int64_t nanoseconds(const std::string& seconds, std::string fraction) {
  fraction.resize(9, '0');
  return std::stoll(seconds) * 1'000'000'000 + std::stoll(fraction);
}

// Splitting at every ", " is sound for strings because -xx logs their bytes as hex escapes, so a
// comma inside a path or a written text never shows up as one.
std::vector<std::string> split_args(const std::string& args) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at = args.find(", "); at != std::string::npos; at = args.find(", ", start)) {
    parts.push_back(args.substr(start, at - start));
    start = at + 2;
  }
  if (!args.empty()) parts.push_back(args.substr(start));
  return parts;
}

// Every completed call of one log; a call split by another thread's ("<unfinished ...>", then
// "<... resumed>") is joined and keeps the time it was entered.
std::vector<Call> calls_of(const std::string& log, std::size_t run) {
  // Lines that match none of the three patterns, such as signals or calls without a numeric
  // result, are skipped.
  static const std::regex whole(R"(^(\d+) +(\d+)\.(\d+) (\w+)\((.*)\) += (-?\d+))");
  static const std::regex unfinished(R"(^(\d+) +(\d+)\.(\d+) (\w+)\((.*) <unfinished \.\.\.>$)");
  static const std::regex resumed(R"(^(\d+) +\d+\.\d+ <\.\.\. (\w+) resumed>(.*)\) += (-?\d+))");
  std::map<std::string, std::string> open_lines;  // by thread: the line of its unfinished call
  std::vector<Call> calls;
  std::istringstream lines(log);
  std::size_t number = 0;
  for (std::string line; std::getline(lines, line); ++number) {
    std::smatch m;
    if (std::regex_search(line, m, whole)) {
      calls.push_back({nanoseconds(m[2], m[3]), run, number, m[4], split_args(m[5]), std::stoll(m[6]), line});
    } else if (std::regex_search(line, m, unfinished)) {
      open_lines[m[1]] = line;
    } else if (std::regex_search(line, m, resumed) && open_lines.contains(m[1])) {
      std::smatch head;
      // A named copy, because the matches in `head` point into this string and are read below.
      const std::string first = open_lines[m[1]];
      std::regex_search(first, head, unfinished);
      // The two halves of the argument text are glued before splitting, so an argument list broken
      // anywhere comes out whole: "3" and an empty rest give the single argument "3".
      calls.push_back({nanoseconds(head[2], head[3]), run, number, head[4],
                       split_args(std::string(head[5]) + m[3].str()), std::stoll(m[4]), first + " ... " + line});
      open_lines.erase(m[1]);
    }
  }
  return calls;
}

// A string argument as strace -xx shows it: "\x2e\x2f...". nullopt when it is not one or was cut.
std::optional<std::string> decoded(const std::string& arg) {
  // strace puts "..." after the closing quote of a string it cut, so a cut string fails the test
  // of the last character.
  if (arg.size() < 2 || arg.front() != '"' || arg.back() != '"') return std::nullopt;
  std::string bytes;
  for (std::size_t i = 1; i + 1 < arg.size(); i += 4) {
    // Each byte takes four characters, which must end before the closing quote. An empty string ""
    // skips the loop and decodes to no bytes, which is not a failure.
    if (arg.compare(i, 2, "\\x") != 0 || i + 4 > arg.size() - 1) return std::nullopt;
    bytes.push_back(static_cast<char>(std::stoi(arg.substr(i + 2, 2), nullptr, 16)));
  }
  return bytes;
}

// A name in the tree: its directory, its last component and the node it names (-1: none).
struct Place {
  int directory = -1;
  std::string name;
  int node = -1;
  std::string path;
};

// Replays calls against a live copy of the tree, since what a path or descriptor means depends on
// everything done before. Each call that changes or flushes a tracked node becomes an Op, applied
// to the live tree as it is recorded. Feed calls in time order, then call finish() once.
class Recorder {
 public:
  Recorder(const Tree& before, const std::vector<TracedRun>& runs) : runs_(runs) { recording_.live = before; }

  // Gives the starting tree an empty, nameless node for each one created during the replay, so
  // that node ids in the operations hold in both trees. With 3 nodes before and 2 created, ids 3
  // and 4 are added. The recording is moved out, which ends the recorder's use.
  Recording finish(const Tree& before) {
    recording_.initial = before;
    for (std::size_t id = before.nodes.size(); id < recording_.live.nodes.size(); ++id) {
      recording_.initial.nodes.push_back(Node{recording_.live.nodes[id].directory, {}, {}});
    }
    return std::move(recording_);
  }

  void follow(const Call& call) {
    if (call.result < 0) return;  // a failed call changes nothing
    run_ = call.run;
    std::string n = call.name;
    std::vector<std::string> a = call.args;
    // The *at forms name paths from the working directory or from a directory the run opened;
    // they become their plain forms, each path argument with the directory it starts from.
    bases_.assign(2, std::nullopt);
    for (const auto& [at, plain, dirs] : {std::tuple{"openat", "open", 1},
                                          {"mkdirat", "mkdir", 1},
                                          {"unlinkat", "unlink", 1},
                                          {"renameat", "rename", 2},
                                          {"renameat2", "rename", 2},
                                          {"linkat", "link", 2}}) {
      if (n != at) continue;
      for (int dir = 0; dir < dirs; ++dir) {
        // Erasing each dirfd shifts the rest left, so the next one is at index `dir`: renameat's
        // (d1, p1, d2, p2) becomes (p1, d2, p2), where d2 is at 1, then (p1, p2).
        const auto at_arg = static_cast<std::size_t>(dir);  // each dirfd precedes its path
        if (a.size() <= at_arg + 1) return problem(call);
        if (a[at_arg] != "AT_FDCWD") {
          const auto opened = files_.find({call.run, a[at_arg]});
          if (opened == files_.end()) return problem(call);
          bases_[at_arg] = opened->second.path;
        }
        a.erase(a.begin() + static_cast<long>(at_arg));
      }
      n = plain;
    }
    if (n == "open" && a.size() >= 2) {
      open(call, a[0], a[1], bases_[0]);
    } else if (n == "creat" && !a.empty()) {
      open(call, a[0], "O_WRONLY|O_CREAT|O_TRUNC", std::nullopt);
    } else if (n == "close" && !a.empty()) {
      // Forgotten so that later calls on a reused number are not credited to this file.
      files_.erase({call.run, a[0]});
    } else if ((n == "write" || n == "pwrite64") && a.size() >= 3) {
      write(call);
    } else if (n == "lseek" && a.size() >= 3) {
      // lseek returns the resulting absolute offset, so its whence argument need not be
      // interpreted.
      if (File* file = tracked(call)) file->offset = static_cast<std::uint64_t>(call.result);
    } else if (n == "ftruncate" && a.size() >= 2) {
      if (const File* file = tracked(call)) truncate(call, file->node, file->path, a[1]);
    } else if (n == "truncate" && a.size() >= 2) {
      const std::optional<Place> place = resolve(call, a[0]);
      if (place && place->node >= 0) truncate(call, place->node, place->path, a[1]);
    } else if (n == "fsync" || n == "fdatasync") {
      if (const File* file = tracked(call))
        emit({OpKind::flush, file->node, {}, -1, -1, {}, 0, {}, describe(call, file->path)});
    } else if (n == "mkdir" && !a.empty()) {
      if (const std::optional<Place> place = resolve(call, a[0], bases_[0]))
        name(call, *place, new_node(true), place->path);
    } else if (n == "unlink" && !a.empty()) {
      // Only the name goes. The node stays in the live tree, so descriptors still open on it can
      // be followed further.
      if (const std::optional<Place> place = resolve(call, a[0], bases_[0])) name(call, *place, -1, place->path);
    } else if ((n == "rename" || n == "link") && a.size() >= 2) {
      const std::optional<Place> from = resolve(call, a[0], bases_[0]), to = resolve(call, a[1], bases_[1]);
      if (!from || !to) return;
      const std::string what = from->path + " " + to->path;
      // A link just adds a second name for the same node, so it is an entry operation; a rename
      // stays one operation because the crash model keeps or loses it as a whole.
      if (n == "link") return name(call, *to, from->node, what);
      emit({OpKind::rename,
            from->directory,
            from->name,
            from->node,
            to->directory,
            to->name,
            0,
            {},
            describe(call, what)});
    }
  }

 private:
  // What an open descriptor refers to. It holds the node rather than looking up the path again, so
  // a rename or unlink does not redirect later writes.
  struct File {
    int node = -1;
    bool append = false;
    std::uint64_t offset = 0;
    std::string path;
  };

  void problem(const Call& call) { recording_.problems += "cannot follow: " + call.text + "\n"; }

  // `place` names `node` from now on, or nothing when it is -1.
  void name(const Call& call, const Place& place, int node, const std::string& what) {
    emit({OpKind::entry, place.directory, place.name, node, -1, {}, 0, {}, describe(call, what)});
  }

  void truncate(const Call& call, int node, const std::string& path, const std::string& length) {
    emit({OpKind::truncate, node, {}, -1, -1, {}, std::stoull(length), {}, describe(call, path)});
  }

  static std::string describe(const Call& call, const std::string& what) {
    return "run " + std::to_string(call.run + 1) + ": " + call.name + " " + what;
  }

  // Applies the operation before moving it into the list, so the next call is resolved against a
  // tree that already includes it.
  void emit(Op op) {
    op.run = static_cast<int>(run_);
    apply(op, recording_.live);
    recording_.ops.push_back(std::move(op));
  }

  // The node has no name until an entry operation gives it one. Growing the vector may move the
  // nodes, so hold no reference to one across this call.
  int new_node(bool directory) {
    recording_.live.nodes.push_back(Node{directory, {}, {}});
    return static_cast<int>(recording_.live.nodes.size()) - 1;
  }

  // Null for a descriptor not opened on a name in the tree; callers then ignore the call without
  // noting a problem.
  File* tracked(const Call& call) {
    const auto it = files_.find({call.run, call.args[0]});
    return it == files_.end() ? nullptr : &it->second;
  }

  // The name `arg` (a path relative to the run's working directory, or to the directory at `base`
  // in the tree) in the live tree; nullopt for a path outside the tree, such as an absolute one,
  // or below a missing directory.
  std::optional<Place> resolve(const Call& call, const std::string& arg, const std::optional<std::string>& base = {}) {
    const std::optional<std::string> path = decoded(arg);
    if (!path) {
      problem(call);
      return std::nullopt;
    }
    if (path->starts_with("/")) return std::nullopt;
    std::vector<std::string> parts;
    // ".." is resolved on the text alone: site "a" with "../b/./c" gives b/c. Climbing above the
    // tree's root yields nullopt.
    std::istringstream pieces((base ? *base : runs_[call.run].site) + "/" + *path);
    for (std::string part; std::getline(pieces, part, '/');) {
      if (part.empty() || part == ".") continue;
      if (part != "..") {
        parts.push_back(part);
      } else if (parts.empty()) {
        return std::nullopt;
      } else {
        parts.pop_back();
      }
    }
    // The root has no name in any directory, so it cannot be a Place.
    if (parts.empty()) return std::nullopt;
    Place place;
    int dir = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      const auto& entries = recording_.live.nodes[static_cast<std::size_t>(dir)].entries;
      const auto it = entries.find(parts[i]);
      if (it == entries.end()) return std::nullopt;
      dir = it->second;
      place.path += parts[i] + "/";
    }
    place.directory = dir;
    place.name = parts.back();
    place.path += place.name;
    const auto& entries = recording_.live.nodes[static_cast<std::size_t>(dir)].entries;
    const auto it = entries.find(place.name);
    // A missing last component is not a failure: -1 lets open and mkdir create the name.
    place.node = it == entries.end() ? -1 : it->second;
    return place;
  }

  void open(const Call& call, const std::string& path, const std::string& flags,
            const std::optional<std::string>& base) {
    const std::optional<Place> place = resolve(call, path, base);
    if (!place) return;
    File file{place->node, flags.find("O_APPEND") != std::string::npos, 0, place->path};
    if (file.node < 0) {
      // The open succeeded on disk, so a name absent from the live tree means the replay has lost
      // track; that is reported.
      if (flags.find("O_CREAT") == std::string::npos) return problem(call);
      file.node = new_node(false);
      name(call, *place, file.node, place->path + " (created)");
    } else if (flags.find("O_TRUNC") != std::string::npos) {
      // Only an existing file needs this, as a created one starts empty.
      truncate(call, file.node, place->path + " (O_TRUNC)", "0");
    }
    // The result of an open is the new descriptor; it replaces whatever was recorded under that
    // number in this run.
    files_[{call.run, std::to_string(call.result)}] = file;
  }

  void write(const Call& call) {
    File* file = tracked(call);
    if (file == nullptr) return;
    std::optional<std::string> bytes = decoded(call.args[1]);
    if (!bytes || bytes->size() < static_cast<std::size_t>(call.result)) return problem(call);
    // The result counts the bytes really written: of 10 requested with a result of 6, only the
    // first 6 are kept.
    bytes->resize(static_cast<std::size_t>(call.result));
    const Node& node = recording_.live.nodes[static_cast<std::size_t>(file->node)];
    // Appending starts at the file's live size, which includes writes made through other
    // descriptors or by other runs.
    std::uint64_t offset = file->append ? node.bytes.size() : file->offset;
    if (call.name == "pwrite64") offset = std::stoull(call.args[3]);
    // A write of 5 bytes at 0 puts the next one at 5; pwrite64 leaves the descriptor's offset
    // alone.
    if (call.name == "write") file->offset = offset + bytes->size();
    const std::string what = describe(call, file->path + " \"" + *bytes + "\"");
    emit({OpKind::write, file->node, {}, -1, -1, {}, offset, *bytes, what});
  }

  const std::vector<TracedRun>& runs_;
  std::size_t run_ = 0;                                        // of the call followed
  // The run is part of the key because different runs get the same descriptor numbers for
  // different files.
  std::map<std::pair<std::size_t, std::string>, File> files_;  // (run, descriptor)
  std::vector<std::optional<std::string>> bases_;              // of the call's paths: see follow()
  Recording recording_;
};

}  // namespace

// These options produce the form the parser relies on: -f for the leading thread id, nanosecond
// timestamps, -xx for hex strings. A string longer than the -s limit is cut, and decoded() then
// rejects it.
std::vector<std::string> recording_options(const std::string& log) {
  // A call that follow() is to handle must be listed here too, or it never reaches the log.
  const std::string calls =
      "trace=openat,open,creat,close,write,pwrite64,lseek,ftruncate,truncate,fsync,fdatasync,mkdir,mkdirat,rename,"
      "renameat,renameat2,link,linkat,unlink,unlinkat";
  return {"strace", "-f", "-qq", "--timestamps=unix,ns", "-xx", "-s", "1048576", "-o", log, "-e", calls};
}

Recording record(const Tree& before, const std::vector<TracedRun>& runs) {
  std::vector<Call> calls;
  for (std::size_t run = 0; run < runs.size(); ++run) {
    std::vector<Call> more = calls_of(read_bytes(runs[run].log), run);
    calls.insert(calls.end(), more.begin(), more.end());
  }
  // Merges all runs into one sequence by entry time, since runs that overlap may touch the same
  // files. Within a log, joined calls also need sorting: they are collected when they resume,
  // after calls that were entered later.
  std::stable_sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) {
    return a.time != b.time ? a.time < b.time : a.run != b.run ? a.run < b.run : a.line < b.line;
  });
  Recorder recorder(before, runs);
  for (const Call& call : calls) recorder.follow(call);
  return recorder.finish(before);
}

}  // namespace zel::test
