// The checker's road: options, the store, the audit, the repair, the report.
#include "check/run.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "check/audit.h"
#include "check/options.h"
#include "check/repair.h"
#include "check/report.h"
#include "check/store_location.h"
#include "platform/system_calls.h"

namespace zel::check {
namespace {

constexpr const char* usage_text =
    "Usage: dobby-check [--store DIR] [--json] [--repair] [--quiet]\n"
    "  or:  dobby-check --help | --version\n"
    "Read a whole data store and report every place where its lists and its files disagree, one\n"
    "finding a line, sorted by path and line:  PATH:LINE: KIND: message  (PATH: KIND: message).\n"
    "Without --store, the store is the one ./ZEL_PATH.inf names, as dobby-register finds it.\n"
    "Nothing is written, locked or created unless --repair is given.\n"
    "\n"
    "      --store DIR  the store's root, the directory holding Dobby/, DobbyFile/, DobbyList/ and\n"
    "                   SetValueFile/; paths are shown as DIR/Dobby/...\n"
    "      --json       one JSON object a finding, then {\"summary\": {...}}\n"
    "      --repair     mend, under each list's lock, what needs no guess: remove a byte-order mark,\n"
    "                   end an unended last line, make LF line ends CR LF, remove empty and\n"
    "                   duplicate lines (the first stays), add a group whose directory and lists\n"
    "                   stand, add a pattern file that the group's detail list names; one\n"
    "                   'PATH: repaired: ...' line each, then check\n"
    "      --quiet      no summary or progress on standard error\n"
    "      --help       display this help and exit\n"
    "      --version    output version information and exit\n"
    "\n"
    "Kinds: not-regular byte-order-mark unended lf-only empty-line nul-byte duplicate (any list);\n"
    "case-twin (the group list or a file list, on Windows); bad-name group-without-directory\n"
    "group-without-file-list group-without-detail-list group-not-listed pattern-missing\n"
    "pattern-not-listed detail-without-file file-without-detail staged-upload.\n"
    "\n"
    "Exit status: 0 no finding; 1 findings (after --repair: findings that remain); 2 a usage error,\n"
    "the store or one of its four directories missing, or something that could not be read or mended.\n"
    "\n";
constexpr const char* manual_line = platform::documented_by_man
                                        ? "Full documentation: man dobby-check\n"
                                        : "Full documentation: share\\doc\\zel\\dobby-check.txt in the package\n";

void error_line(const std::string& message) { std::fprintf(stderr, "dobby-check: %s\n", message.c_str()); }

// The progress line on a terminal, rewritten in place and cleared at the end: with an escape
// sequence where the terminal understands them, else by writing blanks over it.
class ProgressLine {
 public:
  explicit ProgressLine(bool shown) : shown_(shown), escapes_(shown && platform::terminal_escapes(2)) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { clear(); }

  void show(std::uint64_t done, std::uint64_t total) {
    if (!shown_) return;
    const std::string line = "dobby-check: " + with_commas(done) + " of " + with_commas(total) + " groups";
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    drawn_ = std::max(drawn_, line.size());
  }
  void clear() {
    if (drawn_ == 0) return;
    if (escapes_) {
      std::fputs("\r\x1b[K", stderr);
    } else {
      std::fprintf(stderr, "\r%s\r", std::string(drawn_, ' ').c_str());
    }
    drawn_ = 0;
  }

 private:
  bool shown_;
  bool escapes_;
  std::size_t drawn_ = 0;  // the longest line drawn since the last clear
};

Audit audit_with_progress(const StoreLocation& location, bool quiet) {
  ProgressLine progress(!quiet && platform::is_terminal(2));
  return audit_store(location.dirs, [&](std::uint64_t done, std::uint64_t total) { progress.show(done, total); });
}

}  // namespace

int run(int argc, const char* const* argv) {
  const Options options = read_options(argc, argv);
  if (!options.error.empty()) {
    error_line(options.error + " (try 'dobby-check --help')");
    return exit_trouble;
  }
  if (options.help) {
    std::fputs(usage_text, stdout);
    std::fputs(manual_line, stdout);
    return exit_clean;
  }
  if (options.version) {
    std::fputs("dobby-check (zel) " ZEL_VERSION "\n", stdout);
    return exit_clean;
  }

  const StoreLocation location = locate_store(options.store);
  if (const std::string problem = store_problem(location); !problem.empty()) {
    error_line(problem);
    return exit_trouble;
  }
  Audit audit = audit_with_progress(location, options.quiet);
  bool trouble = !audit.errors.empty();
  if (options.repair && !trouble) {
    const RepairResult repaired = repair_store(audit, options.json);
    for (const std::string& error : repaired.errors) error_line(error);
    trouble = !repaired.errors.empty();
    if (repaired.changes > 0) audit = audit_with_progress(location, options.quiet);  // what remains
    trouble = trouble || !audit.errors.empty();
  }
  for (const Finding& finding : audit.findings) print_finding(finding, options.json);
  if (options.json) print_json_summary(audit.groups, audit.patterns, audit.findings.size());
  std::fflush(stdout);
  for (const std::string& error : audit.errors) error_line(error);
  if (!options.quiet)
    std::fprintf(stderr, "%s\n", summary_line(audit.groups, audit.patterns, audit.findings.size()).c_str());
  if (trouble) return exit_trouble;
  return audit.findings.empty() ? exit_clean : exit_findings;
}

}  // namespace zel::check
