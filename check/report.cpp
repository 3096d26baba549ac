// The text and JSON forms of the output.
#include "check/report.h"

#include <cstdio>

#include "zel/store.h"

namespace zel::check {
namespace {

void put_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

std::string plural(std::uint64_t count, const char* noun) {
  return with_commas(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

std::string with_commas(std::uint64_t count) {
  std::string digits = std::to_string(count);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

void print_finding(const Finding& finding, bool json) {
  if (!json) {
    std::string line = store::printable(finding.path);
    if (finding.line != 0) line += ":" + std::to_string(finding.line);
    line.append(": ").append(kind_word(finding.kind)).append(": ").append(finding.message);
    put_line(line);
    return;
  }
  std::string object =
      "{\"kind\": " + store::json_string(kind_word(finding.kind)) + ", \"path\": " + store::json_string(finding.path);
  if (finding.line != 0) object += ", \"line\": " + std::to_string(finding.line);
  if (finding.group) object += ", \"group\": " + store::json_string(*finding.group);
  if (finding.file) object += ", \"file\": " + store::json_string(*finding.file);
  object += ", \"text\": " + store::json_string(finding.message) + "}";
  put_line(object);
}

void print_repair(std::string_view path, std::string_view change, bool json) {
  if (json) {
    put_line("{\"repaired\": {\"path\": " + store::json_string(path) + ", \"text\": " + store::json_string(change) +
             "}}");
  } else {
    put_line(store::printable(path) + ": repaired: " + std::string(change));
  }
}

void print_json_summary(std::uint64_t groups, std::uint64_t files, std::uint64_t findings) {
  put_line("{\"summary\": {\"groups\": " + std::to_string(groups) + ", \"files\": " + std::to_string(files) +
           ", \"findings\": " + std::to_string(findings) + "}}");
}

std::string summary_line(std::uint64_t groups, std::uint64_t patterns, std::uint64_t findings) {
  return "dobby-check: " + plural(groups, "group") + ", " + plural(patterns, "pattern") + ", " +
         plural(findings, "finding");
}

}  // namespace zel::check
