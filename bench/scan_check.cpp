// zel-scan-check: the split and windowed scan against the plain line rule, on random lists with
// tiny blocks and parts, so that every boundary falls everywhere. Exits 1 at the first disagreement.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "lists/line_scan.h"

namespace {

// The line rule, written plainly: split at LF, drop one CR right before each LF.
bool reference_has_line(std::string_view content, std::string_view text) {
  while (!content.empty()) {
    const std::size_t lf = content.find('\n');
    std::string_view line = content.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line == text) return true;
    if (lf == std::string_view::npos) break;
    content.remove_prefix(lf + 1);
  }
  return false;
}

bool write_file(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
  char dir_template[] = "/tmp/zel-scan-check-XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (dir == nullptr) return 2;
  const std::string path = std::string(dir) + "/list";
  std::mt19937 random(20261220);
  const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // Few letters, so that texts and near misses collide often; lines of the length of the text too.
  const std::string alphabet = "ab\r\n\n";
  long failures = 0;
  for (long round = 0; round < rounds && failures < 5; ++round) {
    std::string text;
    const std::size_t text_length = pick(round % 3 == 0 ? 40 : 6);
    for (std::size_t i = 0; i < text_length; ++i) text += "ab\r"[pick(3)];
    std::string content;
    const std::size_t pieces = pick(60);
    for (std::size_t i = 0; i < pieces; ++i) {
      switch (pick(4)) {
        case 0:
          content += text + "\r\n";
          break;
        case 1:
          content += text.substr(0, pick(text.size() + 1)) + alphabet[pick(alphabet.size())];
          break;
        case 2:
          content += "\n" + text;
          break;
        default:
          content += alphabet[pick(alphabet.size())];
      }
    }
    if (pick(4) == 0) content = std::string(pick(3000), 'a') + "\r\n" + content;
    if (!write_file(path, content)) return 2;
    zel::detail::ScanTuning tuning;
    tuning.block = 1 + pick(80);
    tuning.part_block = 1 + pick(80);
    tuning.split_bytes = 1 + pick(content.size() / 2 + 1);
    tuning.max_parts = 2 + static_cast<unsigned>(pick(7));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const zel::detail::LineScan scan = zel::detail::scan_for_line(fd, text, tuning);
    ::close(fd);
    const bool expected = reference_has_line(content, text);
    const bool sizes_agree = scan.found || (scan.size == static_cast<off_t>(content.size()) &&
                                            scan.ends_open == (!content.empty() && content.back() != '\n'));
    if (scan.found != expected || scan.error != 0 || !sizes_agree) {
      ++failures;
      std::fprintf(stderr,
                   "disagreement in round %ld: text length %zu, content length %zu, block %zu, split %zu, "
                   "parts %u: found %d, expected %d, size %lld, ends_open %d\n",
                   round, text.size(), content.size(), tuning.block, tuning.split_bytes, tuning.max_parts, scan.found,
                   expected, static_cast<long long>(scan.size), scan.ends_open);
      if (std::getenv("ZEL_SCAN_CHECK_SHOW") != nullptr) {
        for (const char c : text) std::fprintf(stderr, "%02x", static_cast<unsigned char>(c));
        std::fprintf(stderr, " in ");
        for (const char c : content) std::fprintf(stderr, "%02x", static_cast<unsigned char>(c));
        std::fprintf(stderr, "\n");
      }
    }
  }
  ::unlink(path.c_str());
  ::rmdir(dir);
  if (failures == 0) std::printf("zel-scan-check: %ld random lists agree with the line rule\n", rounds);
  return failures == 0 ? 0 : 1;
}
