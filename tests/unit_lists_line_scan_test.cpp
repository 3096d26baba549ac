// The list scanner with every window, part and filter boundary in play, and under a list being cut.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "lists/line_scan.h"
#include "platform/file_descriptor.h"
#include "support/file_bytes.h"
#include "support/line_rule.h"
#include "support/temp_dir.h"

namespace zel {
namespace {

using detail::LineScan;
using detail::ScanTuning;

LineScan scan_file(const std::filesystem::path& path, std::string_view text, const ScanTuning& tuning) {
  const platform::FileDescriptor file(
      platform::open_regular(platform::path_bytes(path).c_str(), platform::OpenMode::read));
  EXPECT_TRUE(file.valid()) << path;
  return detail::scan_for_line(file.get(), text, tuning);
}

// Random lists over a tiny alphabet, so that texts and near misses collide often, scanned with
// tiny windows and parts so that every boundary falls everywhere, with the vector filter and without.
TEST(LineScan, AgreesWithTheLineRuleWhereverBoundariesFall) {
  test::TempDir dir;
  const auto path = dir.path() / "list";
  std::mt19937 random(20261220);
  const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::string alphabet = "ab\r\n\n";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t text_length = pick(round % 3 == 0 ? 40 : 6);
    for (std::size_t i = 0; i < text_length; ++i) text += "ab\r"[pick(3)];
    std::string content;
    for (std::size_t i = 0, pieces = pick(60); i < pieces; ++i) {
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
    test::write_bytes(path, content);

    ScanTuning tuning;
    tuning.block = 1 + pick(80);
    tuning.part_block = 1 + pick(80);
    tuning.split_bytes = 1 + pick(content.size() / 2 + 1);
    tuning.max_parts = 2 + static_cast<unsigned>(pick(7));
    tuning.vector_filter = pick(2) == 0;
    const LineScan scan = scan_file(path, text, tuning);
    const bool expected = test::reference_has_line(content, text);
    ASSERT_EQ(scan.found, expected) << "round " << round << ", text length " << text.size() << ", content length "
                                    << content.size() << ", block " << tuning.block << ", parts " << tuning.max_parts;
    ASSERT_EQ(scan.error, 0);
    if (!scan.found) {
      // A scan that found nothing read the whole list and knows how it ends.
      ASSERT_EQ(scan.size, static_cast<std::int64_t>(content.size())) << "round " << round;
      ASSERT_EQ(scan.ends_open, !content.empty() && content.back() != '\n') << "round " << round;
    }
  }
}

// Another writer cuts a big list to random lengths and writes it anew while it is scanned in
// parts: no scan may fault, fail, or find a line the list never held.
TEST(LineScan, SurvivesAListCutDuringTheScan) {
  test::TempDir dir;
  const auto path = dir.path() / "list";
  std::string content;
  while (content.size() < (16u << 20)) content += "f0000123abcd,g1,some comment text here\r\n";
  test::write_bytes(path, content);
  std::atomic<bool> done{false};
  std::thread cutter([&] {
    std::mt19937 random(7);
    while (!done.load()) {
      std::error_code error;
      std::filesystem::resize_file(path, random() % (16u << 20), error);
      if (error) break;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      if (random() % 4 == 0) test::write_bytes(path, content);
    }
  });
  for (int i = 0; i < 60; ++i) {
    const LineScan scan = scan_file(path, "f0000123abcd,g1,never", {});
    EXPECT_FALSE(scan.found);
    EXPECT_EQ(scan.error, 0);
  }
  done.store(true);
  cutter.join();
}

}  // namespace
}  // namespace zel
