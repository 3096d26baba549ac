// Calls one function of each installed zel library and checks its answer; exit status 0 when all agree.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <zel/lists.h>
#include <zel/paths.h>
#include <zel/toolkit.h>

namespace {

int checks = 0;
int failures = 0;

void expect(bool good, const char* what) {
  ++checks;
  if (good) return;
  std::printf("FAIL %s\n", what);
  ++failures;
}

}  // namespace

int main() {
  expect(zel::climb_prefix("/a/b/") == "../..", "zel::climb_prefix(\"/a/b/\") == \"../..\"");
  expect(zel::url_encode("a b,c") == "a%20b%2cc", "zel::url_encode(\"a b,c\") == \"a%20b%2cc\"");

  std::error_code error;
  const std::filesystem::path list =
      std::filesystem::temp_directory_path(error) / ("zel-consumer-" + std::to_string(::getpid()) + ".txt");
  { std::ofstream(list, std::ios::binary) << "g0\r\ng1\r\n"; }
  expect(zel::file_has_line(list, "g1") == 1, "zel::file_has_line(list, \"g1\") == 1");
  expect(zel::file_has_line(list, "g2") == -1, "zel::file_has_line(list, \"g2\") == -1");
  std::string seen;
  const zel::LinesRead read = zel::for_each_line(list, [&](const zel::Line& line) {
    seen.append(line.text).append(line.end == zel::LineEnd::crlf ? ";" : "?");
    return true;
  });
  expect(read.outcome == zel::LinesOutcome::read && read.lines == 2 && seen == "g0;g1;",
         "zel::for_each_line(list) gives \"g0\" and \"g1\", each ended by CR LF");
  std::filesystem::remove(list, error);

  std::printf("%d of %d checks on zel::paths, zel::lists and zel::toolkit passed\n", checks - failures, checks);
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
