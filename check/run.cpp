// The checker's road: options, the store, the audit, the repair, the report.
#include "check/run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "check/audit.h"
#include "check/file_system_report.h"
#include "check/options.h"
#include "check/repair.h"
#include "check/report.h"
#include "check/store_location.h"
#include "platform/system_calls.h"
#include "program/manners.h"
#include "store/opened_store.h"
#include "zel/store.h"

namespace zel::check {
namespace {

void error_line(std::string_view message) { program::report(descriptor().name, {message}); }

// The progress line on a terminal, rewritten in place and cleared at the end: with an escape
// sequence where the terminal understands them, else by writing blanks over it.
class ProgressLine {
 public:
  explicit ProgressLine(bool shown) : shown_(shown), escapes_(shown && platform::enable_terminal_escapes(2)) {}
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

// A store directory that another took the place of while the audit read the store by its paths:
// what was read may be another directory's, so none of it is reported.
std::string replaced_message(const store::UnopenedDirectory& replaced) {
  const std::string path = store::quoted(store::without_final_slash(*replaced.path));
  if (replaced.error != platform::error_replaced)
    return "cannot look at " + path + ": " + platform::error_text(replaced.error);
  return "the store directory " + path +
         " was replaced while the check read the store; nothing read then is reported: check again";
}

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
  // The store's directories are opened before anything is read, as the registration opens them:
  // a repair writes only through them, and a check reports nothing read while one of them stood
  // elsewhere (on Windows nobody may rename one while it is open). One that is a link is not
  // opened: the audit finds it, and nothing is repaired.
  store::OpenedStore opened;
  const std::optional<store::UnopenedDirectory> unopened = store::open_store(location.dirs, opened);
  if (unopened && options.repair && unopened->error != platform::error_symbolic_link) {
    error_line("cannot open " + store::quoted(store::without_final_slash(*unopened->path)) + ": " +
               platform::error_text(unopened->error));
    return exit_trouble;
  }
  // Each audit is judged by whether the four stood where they were opened before it began and
  // still do after it: one replaced meanwhile may have led its reading elsewhere, and nothing of it
  // is reported. One replaced before it began was read where it stands now (a link that stands there
  // is the audit's finding), and no repair follows, since the repair writes where they were opened.
  bool stood = !unopened;
  const auto audited = [&]() -> std::optional<Audit> {
    stood = stood && !store::replaced_directory(location.dirs, opened);
    Audit audit = audit_with_progress(location, options.quiet);
    if (!stood) return audit;
    if (const std::optional<store::UnopenedDirectory> replaced = store::replaced_directory(location.dirs, opened)) {
      error_line(replaced_message(*replaced));
      return std::nullopt;
    }
    return audit;
  };
  std::optional<Audit> first = audited();
  if (!first) return exit_trouble;
  Audit audit = std::move(*first);
  bool trouble = !audit.errors.empty();
  // One mend can make another possible (a file list made lets its group be added): the repair
  // runs until it changes nothing, so that one run settles the store. Each pass changes only what
  // the one before left mendable, so a few always suffice; the bound is a guard.
  for (int pass = 0; options.repair && stood && !trouble && pass < 8; ++pass) {
    const RepairResult repaired = repair_store(audit, location.dirs, opened, options.json);
    for (const std::string& error : repaired.errors) error_line(error);
    trouble = !repaired.errors.empty();
    if (repaired.changes == 0) break;
    // What remains. The audit before goes first: on a big store its findings fill a scratch file.
    audit = Audit{};
    std::optional<Audit> remaining = audited();
    if (!remaining) return exit_trouble;
    audit = std::move(*remaining);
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
