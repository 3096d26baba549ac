// Whole-line search through fixed windows: a vector filter or memmem finds the text after an LF,
// the bytes around it decide; big files are read in a few parts at once.
#include "lists/line_scan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/byte_search.h"
#include "platform/system_calls.h"
#include "zel/lists.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZEL_LINE_SCAN_AVX2 1  // the AVX2 filter, where the processor has it
#endif

namespace zel::detail {
namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);
constexpr unsigned most_parts = 8;

using platform::FileOffset;

enum class Verdict { line, not_line, need_more };

// How the vector filter looks: the three positions of the text whose bytes it checks besides
// the line's ends, and whether it may run at all (else memmem alone finds candidates).
struct Probes {
  std::array<std::size_t, 3> at{};
  bool filter = true;
};

// The first, middle and last byte: what a scan uses before it has seen the list.
Probes spread_probes(std::size_t length, bool filter) {
  if (length == 0) return {{}, filter};
  return {{0, length / 2, length - 1}, filter};
}

// The three positions, among the text's first 64, at which the lines of the text's length in the
// window agree with it least: lists whose lines share a shape (the same prefix, the same
// comment) differ from the text in a few places only, and those are the ones worth checking.
Probes telling_probes(const char* data, std::size_t size, std::string_view text, bool filter) {
  const std::size_t length = text.size();
  Probes probes = spread_probes(length, filter);
  if (length == 0) return probes;
  const std::size_t span = std::min<std::size_t>(length, 64);
  std::array<std::uint32_t, 64> agree{};
  const char* end = data + size;
  for (const char* lf = data;
       (lf = static_cast<const char*>(std::memchr(lf, '\n', static_cast<std::size_t>(end - lf)))) != nullptr;) {
    const char* line = ++lf;
    if (static_cast<std::size_t>(end - line) <= length || (line[length] != '\r' && line[length] != '\n')) continue;
    for (std::size_t k = 0; k < span; ++k) agree[k] += line[k] == text[k] ? 1u : 0u;
  }
  // The spread positions stand unless another agrees strictly less often.
  for (std::size_t slot = 0; slot < probes.at.size(); ++slot) {
    std::size_t best = probes.at[slot];
    for (std::size_t k = 0; k < span; ++k) {
      const bool taken = std::find(probes.at.begin(), probes.at.begin() + static_cast<std::ptrdiff_t>(slot), k) !=
                         probes.at.begin() + static_cast<std::ptrdiff_t>(slot);
      if (!taken && (best >= span || agree[k] < agree[best])) best = k;
    }
    probes.at[slot] = best;
  }
  return probes;
}

// Is the text found at `at` a whole line? The window is `data[0, size)`; `eof` says whether the
// file ends there. A line starts after an LF or at the file's start and ends at an LF, a CR LF,
// or the end of the file; a CR not right before an LF is part of the line.
Verdict judge(const char* data, std::size_t size, std::size_t at, std::size_t length, bool at_file_start, bool eof) {
  if (!(at == 0 ? at_file_start : data[at - 1] == '\n')) return Verdict::not_line;
  const std::size_t end = at + length;
  if (end == size) return eof ? Verdict::line : Verdict::need_more;
  // A CR right before the LF is the line end, so a text ending in CR is not the line there.
  if (data[end] == '\n') return length > 0 && data[end - 1] == '\r' ? Verdict::not_line : Verdict::line;
  if (data[end] != '\r') return Verdict::not_line;
  if (end + 1 == size) return eof ? Verdict::not_line : Verdict::need_more;
  return data[end + 1] == '\n' ? Verdict::line : Verdict::not_line;
}

#ifdef ZEL_LINE_SCAN_AVX2
// The first LF at `lf` or later that is followed by the text and then by CR or LF, among the LFs
// whose 32-byte probes lie inside the window; `lf` is left at the first LF position not looked
// at. Five probes per position (the LF, three of the text's bytes, the line end) leave only lines
// of the text's length that agree with it in three places; those are compared in full.
[[gnu::target("avx2")]] std::size_t find_after_lf_avx2(const char* data, std::size_t size, std::size_t& lf,
                                                       std::string_view text, const Probes& probes) {
  const std::size_t length = text.size();
  const std::size_t a = probes.at[0] + 1;
  const std::size_t b = probes.at[1] + 1;
  const std::size_t c = probes.at[2] + 1;
  const __m256i lf_byte = _mm256_set1_epi8('\n');
  const __m256i at_a = _mm256_set1_epi8(text[a - 1]);
  const __m256i at_b = _mm256_set1_epi8(text[b - 1]);
  const __m256i at_c = _mm256_set1_epi8(text[c - 1]);
  const __m256i end_bits = _mm256_set1_epi8(static_cast<char>(0xF8));  // CR and LF both give 0x08
  const __m256i end_mark = _mm256_set1_epi8(0x08);
  // The text's first 32 bytes, and the lanes that hold it, for a compare without a call.
  char head[32] = {};
  const std::size_t head_length = std::min<std::size_t>(length, 32);
  std::memcpy(head, text.data(), head_length);
  const __m256i head_bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(head));
  const unsigned head_lanes = head_length == 32 ? ~0u : (1u << head_length) - 1;
  for (; lf + length + 1 + 32 <= size; lf += 32) {
    const char* p = data + lf;
    __m256i hits = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(p)), lf_byte);
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(p + a));
    hits = _mm256_and_si256(hits, _mm256_cmpeq_epi8(next, at_a));
    next = _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(p + b));
    hits = _mm256_and_si256(hits, _mm256_cmpeq_epi8(next, at_b));
    next = _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(p + c));
    hits = _mm256_and_si256(hits, _mm256_cmpeq_epi8(next, at_c));
    next = _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(p + length + 1));
    hits = _mm256_and_si256(hits, _mm256_cmpeq_epi8(_mm256_and_si256(next, end_bits), end_mark));
    for (auto bits = static_cast<unsigned>(_mm256_movemask_epi8(hits)); bits != 0; bits &= bits - 1) {
      const std::size_t at = lf + static_cast<std::size_t>(__builtin_ctz(bits));
      if (at + 33 > size) {  // too near the window's end for a 32-byte load
        if (std::memcmp(data + at + 1, text.data(), length) == 0) return at;
        continue;
      }
      const __m256i line = _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(data + at + 1));
      const auto same = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(line, head_bytes)));
      if ((same & head_lanes) != head_lanes) continue;
      if (length <= 32 || std::memcmp(data + at + 33, text.data() + 32, length - 32) == 0) return at;
    }
  }
  return npos;
}

// Looked up once per process, on the first scan that could use the filter.
bool have_avx2() noexcept {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}
#endif

// The first position at or after `from` where the text stands at a line's start: after an LF, or
// at 0 when the window begins the file. It lies inside the window (for the empty text, before its
// end); npos when there is none. The bytes after it are for judge() to weigh.
std::size_t find_candidate(const char* data, std::size_t size, std::size_t from, std::string_view text,
                           bool at_file_start, const Probes& probes) {
  const std::size_t length = text.size();
  if (from == 0) {
    if (at_file_start && size > 0 && length <= size && std::memcmp(data, text.data(), length) == 0) return 0;
    from = 1;
  }
  std::size_t lf = from - 1;  // an LF here or later may end the line before a candidate
  if (length == 0) {
    if (lf >= size) return npos;
    const void* hit = std::memchr(data + lf, '\n', size - lf);
    if (hit == nullptr) return npos;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - data) + 1;
    return at < size ? at : npos;
  }
#ifdef ZEL_LINE_SCAN_AVX2
  if (probes.filter && have_avx2()) {
    const std::size_t after_lf = find_after_lf_avx2(data, size, lf, text, probes);
    if (after_lf != npos) return after_lf + 1;
  }
#endif
  // The rest of the window, and every window where the vector filter is not at hand.
  for (std::size_t at = lf + 1; at + length <= size;) {
    const char* hit = platform::find_bytes(data + at, size - at, text);
    if (hit == nullptr) return npos;
    at = static_cast<std::size_t>(hit - data);
    if (data[at - 1] == '\n') return at;
    ++at;
  }
  return npos;
}

// Where a window's bytes come from: the file position (read), or an offset (pread) that never
// passes `stop`, the first byte the part does not need.
struct Source {
  int fd;
  bool positional = false;
  FileOffset offset = 0;
  FileOffset stop = 0;
};

// Fills `buffer[filled, capacity)` until it is full, the file ends or the source needs no more.
bool fill(Source& source, char* buffer, std::size_t capacity, std::size_t& filled, bool& eof, int& error) {
  while (filled < capacity) {
    std::size_t want = capacity - filled;
    std::ptrdiff_t got = 0;
    if (source.positional) {
      if (source.offset >= source.stop) {
        eof = true;  // every candidate of the part can be judged from what is here
        break;
      }
      want = std::min(want, static_cast<std::size_t>(source.stop - source.offset));
      got = platform::read_at(source.fd, buffer + filled, want, source.offset);
    } else {
      got = platform::read_some(source.fd, buffer + filled, want);
    }
    if (got < 0) {
      error = errno;
      return false;
    }
    if (got == 0) {
      eof = true;
      break;
    }
    filled += static_cast<std::size_t>(got);
    source.offset += got;
  }
  return true;
}

// One stretch of the file: windows from `source`, whose first byte is a candidate when
// `at_file_start`, else the byte before the first candidate. Candidates from `limit` bytes past
// that first byte on belong to someone else. `probes` are the filter's places in the text.
struct Stretch {
  Source source;
  bool at_file_start = false;
  std::size_t limit = npos;
  Probes probes;
};

// How many parts the rest of a file is read in: one per `split_bytes`, as many as the tuning
// allows (by default one per core, at most most_parts); 0 or 1 means not split.
unsigned part_count(const ScanTuning& tuning, FileOffset rest) {
  const auto split = static_cast<FileOffset>(std::max<std::size_t>(tuning.split_bytes, 1));
  const FileOffset wanted = std::min(rest / split, static_cast<FileOffset>(most_parts));
  if (wanted < 2) return 0;  // the cores are not even counted for a small list
  unsigned parts = tuning.max_parts;
  if (parts == 0) parts = platform::usable_cores();  // so that a process held to two cores reads in two parts
  return std::min(parts, static_cast<unsigned>(wanted));
}

void scan_stretch(Stretch stretch, std::string_view text, char* data, std::size_t capacity, LineScan& scan,
                  const std::atomic<bool>* stop, const ScanTuning* split);

// One part of a split scan, as its thread sees it.
struct Part {
  Stretch stretch;
  std::string_view text;
  char* buffer = nullptr;
  std::size_t capacity = 0;
  std::atomic<bool>* stop = nullptr;
  LineScan result;
};

void scan_part(void* argument) {
  Part& part = *static_cast<Part*>(argument);
  scan_stretch(part.stretch, part.text, part.buffer, part.capacity, part.result, part.stop, nullptr);
  if (part.result.found || part.result.error != 0) part.stop->store(true, std::memory_order_relaxed);
}

// Judges candidates [first, end) of a regular file in `parts` parts at once, each read from the
// byte before its first candidate to the last byte its judgements need, by its own thread (or by
// this one when no thread can be had). False when the buffers cannot be had.
bool scan_parts(int fd, std::string_view text, const Probes& probes, FileOffset first, FileOffset end, unsigned parts,
                std::size_t capacity, LineScan& scan) {
  parts = std::min(parts, most_parts);
  const std::unique_ptr<char[]> buffers(new (std::nothrow) char[parts * capacity]);
  if (!buffers) return false;
  std::atomic<bool> stop{false};
  std::array<Part, most_parts> part{};
  const FileOffset span = end - first;
  for (unsigned k = 0; k < parts; ++k) {
    const FileOffset begin = first + span * k / parts;
    const FileOffset limit = first + span * (k + 1) / parts;
    part[k] = Part{Stretch{{fd, true, begin - 1, limit + static_cast<FileOffset>(text.size()) + 1},
                           false,
                           static_cast<std::size_t>(limit - begin) + 1,
                           probes},
                   text,
                   buffers.get() + k * capacity,
                   capacity,
                   &stop,
                   {}};
  }
  // The threads allocate nothing: no thread grows a heap arena of its own.
  std::array<void*, most_parts> arguments{};
  for (unsigned k = 0; k < parts; ++k) arguments[k] = &part[k];
  platform::run_together(parts, scan_part, arguments.data());
  for (unsigned k = 0; k < parts; ++k) {
    scan.found = scan.found || part[k].result.found;
    if (scan.error == 0) scan.error = part[k].result.error;
  }
  return true;
}

enum class Split { not_split, finished, resumed };

// Called once the first window of a scan is full and judged, with the file position right after
// it. A big regular file has its candidates from the next undecided one up to its last `overlap`
// bytes judged in parts at once; the scan then resumes at the byte before those last bytes, so
// that the end is read as a small file's is, to wherever the file ends by then.
Split split_rest(int fd, std::string_view text, const Probes& probes, const ScanTuning& tuning, LineScan& scan) {
  const FileOffset size = platform::regular_file_size(fd);
  if (size < 0) return Split::not_split;
  const FileOffset here = platform::file_position(fd);
  if (here < 0) return Split::not_split;
  const auto overlap = static_cast<FileOffset>(text.size() + 2);
  const unsigned parts = part_count(tuning, size - here);
  const FileOffset first = here - overlap + 1;  // the window's last `overlap` bytes hold the next candidate
  const FileOffset end = size - overlap;
  if (parts < 2 || end <= first) return Split::not_split;
  const std::size_t part_capacity = std::max(tuning.part_block, 2 * (text.size() + 3));
  if (!scan_parts(fd, text, probes, first, end, parts, part_capacity, scan)) return Split::not_split;
  if (scan.found || scan.error != 0) return Split::finished;
  if (platform::set_file_position(fd, end - 1) != 0) {
    scan.error = errno;
    return Split::finished;
  }
  scan.size += end - 1 - here;
  return Split::resumed;
}

// Scans a stretch through `data[0, capacity)`; adds the bytes read to `scan.size` and sets
// `found`, `error` and, at the file's end, `ends_open`. Returns early once `stop` is set. With
// `split`, a big file is split after the first window.
void scan_stretch(Stretch stretch, std::string_view text, char* data, std::size_t capacity, LineScan& scan,
                  const std::atomic<bool>* stop, const ScanTuning* split) {
  const std::size_t length = text.size();
  // Bytes kept from one window to the next: the byte before a candidate, the text, and CR LF.
  const std::size_t overlap = length + 2;
  std::size_t filled = 0;
  std::size_t from = stretch.at_file_start ? 0 : 1;  // first candidate position not yet decided
  std::size_t limit = stretch.limit;
  bool at_file_start = stretch.at_file_start;
  bool eof = false;
  for (;;) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return;
    const std::size_t before = filled;
    if (!fill(stretch.source, data, capacity, filled, eof, scan.error)) return;
    scan.size += static_cast<FileOffset>(filled - before);
    // The first window holds the first bytes, which tell UTF-16 text: no read of its own for that.
    if (before == 0 && at_file_start) scan.utf16 = begins_as_utf16({data, filled});

    for (std::size_t at = from;; ++at) {
      at = find_candidate(data, filled, at, text, at_file_start, stretch.probes);
      if (at == npos || at >= limit) break;
      const Verdict verdict = judge(data, filled, at, length, at_file_start, eof);
      if (verdict == Verdict::line) {
        scan.found = true;
        return;
      }
      if (verdict == Verdict::need_more) break;
    }
    if (eof) {
      scan.ends_open = filled > 0 && data[filled - 1] != '\n';
      return;
    }
    if (split != nullptr) {
      // A list longer than one window: worth learning where its lines differ from the text.
      stretch.probes = telling_probes(data, filled, text, stretch.probes.filter);
      const Split result = split_rest(stretch.source.fd, text, stretch.probes, *split, scan);
      split = nullptr;
      if (result == Split::finished) return;
      if (result == Split::resumed) {
        filled = 0;
        from = 1;
        at_file_start = false;
        continue;
      }
    }
    // The window is full. Every candidate before its last `overlap` bytes is decided; keep those
    // bytes, whose first is only the byte before the next candidate.
    std::memmove(data, data + filled - overlap, overlap);
    if (limit != npos) limit -= std::min(limit, filled - overlap);
    filled = overlap;
    from = 1;
    at_file_start = false;
  }
}

}  // namespace

LineScan scan_for_line(int fd, std::string_view text, const ScanTuning& tuning) {
  LineScan scan;
  const std::size_t capacity = std::max(tuning.block, 2 * (text.size() + 3));
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity]);
  if (!buffer) {
    scan.error = ENOMEM;
    return scan;
  }
  scan_stretch(Stretch{{fd}, true, npos, spread_probes(text.size(), tuning.vector_filter)}, text, buffer.get(),
               capacity, scan, nullptr, &tuning);
  return scan;
}

}  // namespace zel::detail
