// zel-scan-check: the split and windowed scan against the plain line rule, on random lists with
// tiny blocks and parts, so that every boundary falls everywhere; then a big list scanned while
// another process cuts it. Exits 1 on any disagreement.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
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

// Scans a big list `scans` times while another process cuts it to random lengths and writes it
// anew. Nothing may fault, and a text the list never holds may never be found.
bool survives_truncation(const std::string& path, long scans) {
  std::string block;
  while (block.size() < (1u << 20)) block += "f0000123abcd,g1,some comment text here\r\n";
  const auto refill = [&path, &block] {
    std::string content;
    for (int i = 0; i < 16; ++i) content += block;
    return write_file(path, content);
  };
  if (!refill()) return false;
  const pid_t cutter = ::fork();
  if (cutter < 0) return false;
  if (cutter == 0) {
    std::mt19937 random(7);
    for (int round = 0; round < 100000; ++round) {  // bounded; killed when the scans are done
      if (::truncate(path.c_str(), static_cast<off_t>(random() % (16u << 20))) != 0) break;
      ::usleep(100);
      if (random() % 4 == 0 && !refill()) break;
    }
    ::_exit(0);
  }
  long false_finds = 0;
  for (long i = 0; i < scans; ++i) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    false_finds += zel::detail::scan_for_line(fd, "f0000123abcd,g1,never", {}).found ? 1 : 0;
    ::close(fd);
  }
  ::kill(cutter, SIGKILL);
  ::waitpid(cutter, nullptr, 0);
  if (false_finds != 0) std::fprintf(stderr, "%ld scans of a list being cut found a line it never held\n", false_finds);
  return false_finds == 0;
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
    tuning.vector_bytes = std::array<std::size_t, 3>{64, 32, 0}[pick(3)];  // every filter this machine has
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
  if (failures == 0) std::printf("zel-scan-check: %ld random lists agree with the line rule\n", rounds);
  const long scans = std::max(20L, rounds / 20);
  const bool survived = survives_truncation(path, scans);
  if (survived) std::printf("zel-scan-check: %ld scans of a 16 MiB list being cut by another process\n", scans);
  ::unlink(path.c_str());
  ::rmdir(dir);
  return failures == 0 && survived ? 0 : 1;
}
