// The checker's road: options, the store, the audit, the repair, the report.
#include "check/run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "check/audit.h"
#include "check/file_system_report.h"
#include "check/options.h"
#include "check/repair.h"
#include "check/report.h"
#include "check/store_location.h"
#include "platform/system_calls.h"
#include "program/manners.h"

namespace zel::check {
namespace {

void error_line(std::string_view message) { program::report(descriptor().name, {message}); }

// The progress line on a terminal, rewritten in place and cleared at the end: with an escape
// sequence where the terminal understands them, else by writing blanks over it.
class ProgressLine {
 public:
  explicit ProgressLine(bool shown) : shown_(shown), escapes_(shown && platform::terminal_escapes(2)) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { clear(); }

  void show(std::uint64_t done, std::uint64_t found, std::uint64_t part, std::uint64_t parts) {
    if (!shown_) return;
    std::string line = "dobby-check: " + with_commas(done) + " of " + with_commas(found) + " groups";
    if (parts > 1) line += ", part " + with_commas(part + 1) + " of " + with_commas(parts);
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
  return audit_store(location.dirs, [&](std::uint64_t done, std::uint64_t found, std::uint64_t part,
                                        std::uint64_t parts) { progress.show(done, found, part, parts); });
}

}  // namespace

int run(int argc, const char* const* argv) {
  const Options options = read_options(argc, argv);
  if (!options.error.empty()) {
    error_line(program::usage_error(descriptor(), options.error));
    return exit_trouble;
  }
  if (options.help) return program::print_info(descriptor().name, usage_text(), exit_clean, exit_trouble);
  if (options.version) {
    return program::print_info(descriptor().name, program::version_text(descriptor()), exit_clean, exit_trouble);
  }

  const StoreLocation location = locate_store(options.store);
  if (const std::string problem = store_problem(location); !problem.empty()) {
    error_line(problem);
    return exit_trouble;
  }
  if (options.file_system) return report_file_systems(location);
  // Past their budgets the findings, the group names, a big group's names and a repair's changes
  // wait on scratch files. Without one all are held: the same output, in memory that a big store
  // may not have. That is said first, whatever follows.
  if (const int scratch = platform::open_scratch_file(); scratch >= 0) {
    platform::close_file(scratch);
  } else {
    error_line(std::string("no scratch file can be made in the temporary directory (") + platform::error_text(errno) +
               "): all that the check would put there is held in memory instead, which a big store may not fit in");
  }
  Audit audit = audit_with_progress(location, options.quiet);
  bool trouble = !audit.errors.empty();
  // One mend can make another possible (a file list made lets its group be added): the repair
  // runs until it changes nothing, so that one run settles the store. Each pass changes only what
  // the one before left mendable, so a few always suffice; the bound is a guard.
  for (int pass = 0; options.repair && !trouble && pass < 8; ++pass) {
    const RepairResult repaired = repair_store(audit, options.json);
    for (const std::string& error : repaired.errors) error_line(error);
    trouble = !repaired.errors.empty();
    if (repaired.changes == 0) break;
    // What remains. The audit before goes first: on a big store its findings fill a scratch file.
    audit = Audit{};
    audit = audit_with_progress(location, options.quiet);
    trouble = trouble || !audit.errors.empty();
  }
  audit.findings.for_each([&](const Finding& finding) { print_finding(finding, options.json); });
  if (options.json) print_json_summary(audit.groups, audit.patterns, audit.findings.size());
  std::fflush(stdout);
  for (const std::string& error : audit.errors) error_line(error);
  if (!options.quiet)
    std::fprintf(stderr, "%s\n", summary_line(audit.groups, audit.patterns, audit.findings.size()).c_str());
  if (trouble) return exit_trouble;
  return audit.findings.empty() ? exit_clean : exit_findings;
}

}  // namespace zel::check
