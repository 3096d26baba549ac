// The findings in their output order, held in memory up to a budget and in sorted runs beyond it.
#include "check/finding.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <queue>
#include <tuple>
#include <utility>

#include "platform/system_calls.h"

namespace zel::check {
namespace {

// How many bytes of findings are held before they go to the scratch file, and how much of each
// run is read back at a time while they are merged.
constexpr std::size_t held_budget = 8u << 20;
constexpr std::size_t run_window = 64u << 10;
// What the windows of a merge take together at most: past that many runs, each has a smaller one
// (down to 4 KiB), so that a merge of very many findings stays bounded too.
constexpr std::size_t merge_windows = 4u << 20;

bool before(const Finding& a, const Finding& b) {
  return std::tie(a.path, a.line, a.kind) < std::tie(b.path, b.line, b.kind);
}

std::size_t bytes_of(const Finding& finding) {
  return sizeof(Finding) + finding.path.capacity() + finding.message.capacity() +
         (finding.group ? finding.group->capacity() : 0) + (finding.file ? finding.file->capacity() : 0);
}

void put_number(std::string& out, std::uint64_t number) {
  char bytes[sizeof number];
  std::memcpy(bytes, &number, sizeof number);
  out.append(bytes, sizeof number);
}

void put_text(std::string& out, std::string_view text) {
  put_number(out, text.size());
  out.append(text);
}

// One finding as the scratch file holds it: kind, line, which of group and file stand, then path,
// group, file and message, each with its length.
void put_finding(std::string& out, const Finding& finding) {
  out += static_cast<char>(finding.kind);
  put_number(out, finding.line);
  out += static_cast<char>((finding.group ? 1 : 0) | (finding.file ? 2 : 0));
  put_text(out, finding.path);
  put_text(out, finding.group.value_or(""));
  put_text(out, finding.file.value_or(""));
  put_text(out, finding.message);
}

// A run read back from the scratch file, one finding at a time, through a window.
class RunReader {
 public:
  RunReader(int fd, std::int64_t offset, std::int64_t size, std::size_t window)
      : fd_(fd), at_(offset), end_(offset + size), window_bytes_(window) {}

  // The next finding into `finding`; false at the run's end (or when the file cannot be read).
  bool next(Finding& finding) {
    char kind = 0;
    char present = 0;
    std::uint64_t line = 0;
    std::string group, file;
    if (!take(&kind, 1)) return false;
    if (!take(&line, sizeof line) || !take(&present, 1) || !text(finding.path) || !text(group) || !text(file) ||
        !text(finding.message)) {
      return false;
    }
    finding.kind = static_cast<Kind>(kind);
    finding.line = line;
    finding.group = (present & 1) != 0 ? std::optional<std::string>(std::move(group)) : std::nullopt;
    finding.file = (present & 2) != 0 ? std::optional<std::string>(std::move(file)) : std::nullopt;
    return true;
  }

 private:
  bool take(void* out, std::size_t size) {
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
      if (window_at_ == window_.size()) {
        const std::int64_t left = end_ - at_;
        if (left <= 0) return false;
        window_.resize(
            static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(window_bytes_))));
        const std::ptrdiff_t got = platform::read_at(fd_, window_.data(), window_.size(), at_);
        if (got <= 0) return false;
        window_.resize(static_cast<std::size_t>(got));
        at_ += got;
        window_at_ = 0;
      }
      const std::size_t piece = std::min(size, window_.size() - window_at_);
      std::memcpy(bytes, window_.data() + window_at_, piece);
      window_at_ += piece;
      bytes += piece;
      size -= piece;
    }
    return true;
  }

  bool text(std::string& out) {
    std::uint64_t size = 0;
    if (!take(&size, sizeof size)) return false;
    out.resize(static_cast<std::size_t>(size));
    return take(out.data(), out.size());
  }

  int fd_;
  std::int64_t at_, end_;
  std::size_t window_bytes_;
  std::string window_;
  std::size_t window_at_ = 0;
};

}  // namespace

Findings::Findings(Findings&& other) noexcept
    : held_(std::move(other.held_)),
      held_bytes_(std::exchange(other.held_bytes_, 0)),
      runs_(std::move(other.runs_)),
      scratch_(std::exchange(other.scratch_, -1)),
      scratch_end_(std::exchange(other.scratch_end_, 0)),
      spill_failed_(other.spill_failed_),
      count_(std::exchange(other.count_, 0)) {}

Findings& Findings::operator=(Findings&& other) noexcept {
  if (this != &other) {
    if (scratch_ >= 0) platform::close_file(scratch_);
    held_ = std::move(other.held_);
    held_bytes_ = std::exchange(other.held_bytes_, 0);
    runs_ = std::move(other.runs_);
    scratch_ = std::exchange(other.scratch_, -1);
    scratch_end_ = std::exchange(other.scratch_end_, 0);
    spill_failed_ = other.spill_failed_;
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

Findings::~Findings() {
  if (scratch_ >= 0) platform::close_file(scratch_);
}

void Findings::push_back(Finding finding) {
  held_bytes_ += bytes_of(finding);
  held_.push_back(std::move(finding));
  ++count_;
  if (held_bytes_ > held_budget && !spill_failed_) spill();
}

// The held findings, sorted, as one more run at the scratch file's end; where that cannot be
// written they stay held, and so do all that come after.
void Findings::spill() {
  if (scratch_ < 0) scratch_ = platform::open_scratch_file();
  std::stable_sort(held_.begin(), held_.end(), before);
  std::string bytes;
  for (const Finding& finding : held_) put_finding(bytes, finding);
  if (scratch_ < 0 || platform::set_file_position(scratch_, scratch_end_) != 0 ||
      platform::write_all(scratch_, bytes.data(), bytes.size()) != 0) {
    spill_failed_ = true;
    return;
  }
  runs_.push_back({scratch_end_, static_cast<std::int64_t>(bytes.size())});
  scratch_end_ += static_cast<std::int64_t>(bytes.size());
  held_.clear();
  held_.shrink_to_fit();
  held_bytes_ = 0;
}

void Findings::for_each(const std::function<void(const Finding&)>& visit) {
  std::stable_sort(held_.begin(), held_.end(), before);
  if (runs_.empty()) {
    for (const Finding& finding : held_) visit(finding);
    return;
  }
  // A merge of the runs and the held findings, which come after every run: of equal keys, the
  // earlier run's first, so that the order added stands.
  struct Head {
    Finding finding;
    std::size_t source;  // the run's index; runs_.size() for the held findings
  };
  const auto later = [](const Head& a, const Head& b) {
    if (before(b.finding, a.finding)) return true;
    if (before(a.finding, b.finding)) return false;
    return a.source > b.source;
  };
  std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
  std::vector<std::unique_ptr<RunReader>> readers;
  const std::size_t window = std::clamp<std::size_t>(merge_windows / runs_.size(), 4096, run_window);
  for (const Run& run : runs_) readers.push_back(std::make_unique<RunReader>(scratch_, run.offset, run.size, window));
  std::size_t held_at = 0;
  const auto advance = [&](std::size_t source) {
    Finding finding{};
    if (source < readers.size()) {
      if (readers[source]->next(finding)) heads.push({std::move(finding), source});
    } else if (held_at < held_.size()) {
      heads.push({held_[held_at++], source});
    }
  };
  for (std::size_t source = 0; source <= readers.size(); ++source) advance(source);
  while (!heads.empty()) {
    const Head head = heads.top();
    heads.pop();
    visit(head.finding);
    advance(head.source);
  }
}

}  // namespace zel::check
