// zel-bench: the list scan on big lists and the URL codec, with libcurl and memcpy beside them.
//
// The lists are laid out afresh in a temporary directory on /dev/shm (else $TMPDIR or /tmp), so
// that the figures compare scanning, not disks. Built without libcurl, the curl cases are left out.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lists/line_scan.h"
#include "store_layout.h"
#include "zel/form.h"
#include "zel/lists.h"

#ifdef ZEL_BENCH_CURL
#include <curl/curl.h>
#endif

namespace {

constexpr std::size_t list_lines = 1'000'000;
constexpr std::size_t codec_bytes = 1u << 20;

std::string lists_dir;  // holds DobbyFile/g1 and DobbyList/g1 of list_lines lines

std::string file_list() { return lists_dir + "/zeldata/DobbyFile/g1"; }
std::string detail_list() { return lists_dir + "/zeldata/DobbyList/g1"; }

// ---------------------------------------------------------------------------------------------
// The scan

void scan_case(benchmark::State& state, const std::string& path, const std::string& text, int expected) {
  while (state.KeepRunning()) {
    const int found = zel::file_has_line(path, text);
    if (found != expected) {
      state.SkipWithError("file_has_line gave the wrong answer");
      break;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_file_has_line_file_list_absent(benchmark::State& state) {
  scan_case(state, file_list(), zel::bench::file_name(list_lines), -1);
}
void BM_file_has_line_file_list_present_last(benchmark::State& state) {
  scan_case(state, file_list(), zel::bench::file_name(list_lines - 1), 1);
}
void BM_file_has_line_detail_list_absent(benchmark::State& state) {
  scan_case(state, detail_list(), zel::bench::detail_line(list_lines), -1);
}
void BM_file_has_line_detail_list_present_last(benchmark::State& state) {
  scan_case(state, detail_list(), zel::bench::detail_line(list_lines - 1), 1);
}
BENCHMARK(BM_file_has_line_file_list_absent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_file_has_line_file_list_present_last)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_file_has_line_detail_list_absent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_file_has_line_detail_list_present_last)->Unit(benchmark::kMillisecond)->UseRealTime();

// The read strategy: the detail list scanned for an absent line with `parts` parts of
// `block`-byte reads (range(0), range(1) KiB).
void BM_scan_detail_list_parts_block_kib(benchmark::State& state) {
  zel::detail::ScanTuning tuning;
  tuning.max_parts = static_cast<unsigned>(state.range(0));
  tuning.block = static_cast<std::size_t>(state.range(1)) * 1024;
  tuning.part_block = tuning.block;
  const std::string path = detail_list();
  const std::string text = zel::bench::detail_line(list_lines);
  while (state.KeepRunning()) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const zel::detail::LineScan scan = zel::detail::scan_for_line(fd, text, tuning);
    ::close(fd);
    if (scan.found || scan.error != 0) {
      state.SkipWithError("the scan found an absent line or failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_scan_detail_list_parts_block_kib)
    ->ArgsProduct({{1, 2, 4, 8}, {32, 128, 512}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor of any reading scan: read() through a 128 KiB buffer, as cat does, looking at nothing.
void BM_read_detail_list_128kib(benchmark::State& state) {
  const std::string path = detail_list();
  std::vector<char> block(128 * 1024);
  while (state.KeepRunning()) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (::read(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_read_detail_list_128kib)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------------------------
// The codec inputs

// Text in which about one byte in ten is one the encoder rewrites; the rest are letters, digits
// and "-._~", which no URL encoder rewrites, so every encoder does the same work on it.
std::string text_input() {
  std::mt19937 random(1);
  const std::string plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
  const std::string listed = " ,=&+%<>";
  std::string text(codec_bytes, ' ');
  for (char& c : text) c = random() % 10 == 0 ? listed[random() % listed.size()] : plain[random() % plain.size()];
  return text;
}

std::string random_input() {
  std::mt19937 random(2);
  std::string bytes(codec_bytes, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// A form of about 20,000 pairs in 1 MiB: "name=value" with encoded values, joined by "&".
std::string form_input() {
  const std::string text = text_input();
  std::string form;
  std::size_t at = 0;
  for (int pair = 0; form.size() < codec_bytes; ++pair) {
    if (!form.empty()) form += '&';
    form += "field" + std::to_string(pair) + "=" + zel::url_encode(std::string_view(text).substr(at, 30));
    at = (at + 30) % (text.size() - 30);
  }
  form.resize(codec_bytes);
  // The cut may leave a bare name or a partial "%" at the end; end on a whole pair.
  form.resize(form.rfind('&'));
  return form;
}

const std::string& text_bytes() {
  static const std::string text = text_input();
  return text;
}
const std::string& random_bytes() {
  static const std::string bytes = random_input();
  return bytes;
}
const std::string& encoded_text() {
  static const std::string encoded = zel::url_encode(text_bytes());
  return encoded;
}
const std::string& form_bytes() {
  static const std::string form = form_input();
  return form;
}

void set_bytes(benchmark::State& state, const std::string& input) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input.size()));
}

// ---------------------------------------------------------------------------------------------
// The codec

void BM_memcpy_1mib(benchmark::State& state) {
  const std::string& input = text_bytes();
  std::vector<char> out(input.size());
  while (state.KeepRunning()) {
    std::memcpy(out.data(), input.data(), input.size());
    benchmark::ClobberMemory();
  }
  set_bytes(state, input);
}
BENCHMARK(BM_memcpy_1mib);

// One call of the codec (url_encode or url_decode) on `input` per iteration.
template <std::string (*Codec)(std::string_view) noexcept>
void codec_case(benchmark::State& state, const std::string& input) {
  while (state.KeepRunning()) {
    std::string result = Codec(input);
    benchmark::DoNotOptimize(result.data());
  }
  set_bytes(state, input);
}
void BM_url_encode_text(benchmark::State& state) { codec_case<zel::url_encode>(state, text_bytes()); }
void BM_url_encode_random(benchmark::State& state) { codec_case<zel::url_encode>(state, random_bytes()); }
BENCHMARK(BM_url_encode_text);
BENCHMARK(BM_url_encode_random);

void BM_url_decode_text(benchmark::State& state) { codec_case<zel::url_decode>(state, encoded_text()); }
void BM_url_decode_form(benchmark::State& state) { codec_case<zel::url_decode>(state, form_bytes()); }
BENCHMARK(BM_url_decode_text);
BENCHMARK(BM_url_decode_form);

// The form is decoded in place, so each run starts from a fresh copy made outside the clock.
void BM_parse_form_data(benchmark::State& state) {
  const std::string& input = form_bytes();
  std::string text;
  text.reserve(input.size());
  zel::PairList list;
  std::int32_t count = 0;
  while (state.KeepRunning()) {
    state.PauseTiming();
    text.assign(input);
    zel::pair_list_clear(list);
    state.ResumeTiming();
    count = zel::parse_form_data(text, list);
    benchmark::DoNotOptimize(count);
  }
  if (count < 10000) state.SkipWithError("the form did not parse into its pairs");
  set_bytes(state, input);
}
BENCHMARK(BM_parse_form_data);

// What parse_form_data spends on the list alone: the form's pairs, already decoded, added to a
// cleared list one by one (each value past the short-string size is one allocation).
void BM_pair_list_add_form_pairs(benchmark::State& state) {
  std::string text = form_bytes();
  zel::PairList parsed;
  zel::parse_form_data(text, parsed);
  zel::PairList list;
  list.items.reserve(parsed.items.size());
  while (state.KeepRunning()) {
    zel::pair_list_clear(list);
    for (const zel::Pair& pair : parsed.items) zel::pair_list_add(pair.name, pair.value, list);
    benchmark::DoNotOptimize(list.items.data());
  }
  set_bytes(state, form_bytes());
}
BENCHMARK(BM_pair_list_add_form_pairs);

#ifdef ZEL_BENCH_CURL
void curl_encode_case(benchmark::State& state, const std::string& input) {
  CURL* curl = curl_easy_init();
  while (state.KeepRunning()) {
    char* encoded = curl_easy_escape(curl, input.data(), static_cast<int>(input.size()));
    benchmark::DoNotOptimize(encoded);
    curl_free(encoded);
  }
  curl_easy_cleanup(curl);
  set_bytes(state, input);
}
void BM_curl_easy_escape_text(benchmark::State& state) { curl_encode_case(state, text_bytes()); }
void BM_curl_easy_escape_random(benchmark::State& state) { curl_encode_case(state, random_bytes()); }
BENCHMARK(BM_curl_easy_escape_text);
BENCHMARK(BM_curl_easy_escape_random);

void BM_curl_easy_unescape_text(benchmark::State& state) {
  const std::string& input = encoded_text();
  CURL* curl = curl_easy_init();
  while (state.KeepRunning()) {
    int length = 0;
    char* decoded = curl_easy_unescape(curl, input.data(), static_cast<int>(input.size()), &length);
    benchmark::DoNotOptimize(decoded);
    curl_free(decoded);
  }
  curl_easy_cleanup(curl);
  set_bytes(state, input);
}
BENCHMARK(BM_curl_easy_unescape_text);
#endif

std::string temporary_root() {
  if (::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#ifndef ZEL_BENCH_CURL
  std::fprintf(stderr, "zel-bench: built without libcurl's development files: the libcurl cases are left out\n");
#endif
  std::string pattern = temporary_root() + "/zel-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("zel-bench: cannot make a temporary directory");
    return 1;
  }
  lists_dir = pattern;
  const bool laid_out = zel::bench::lay_out_store(lists_dir, 10, list_lines);
  if (laid_out) benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(lists_dir, ignored);
  return laid_out ? 0 : 1;
}
