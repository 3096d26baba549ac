// The line findings of one list, from one pass of the line reader.
#include "check/list_rules.h"

#include <cstring>

#include "check/report.h"
#include "platform/system_calls.h"
#include "zel/store.h"

#include <zel/lists.h>

namespace zel::check {
namespace {

// How much of a long line its finding shows.
constexpr std::size_t long_line_shown = 64;

std::string long_line_message(std::string_view text, std::uint64_t length, std::size_t longest) {
  return "a line of " + with_commas(length) + " bytes, longer than any entry the command writes (at most " +
         with_commas(longest) + "), which begins " + store::quoted(text.substr(0, long_line_shown)) +
         "; a repair leaves the list alone";
}

// One pass over the list at `path`: with `first`, the findings that belong to no entry (as the
// first part has them); each entry line goes to `on_entry` with its number, which false stops the
// pass. The content comes back without entries.
ListContent read_lines(const std::string& path, std::size_t longest, Findings& findings, bool first,
                       const std::function<bool(const ListLine&, std::uint64_t)>& on_entry) {
  ListContent content;
  const auto add = [&](Kind kind, std::uint64_t line, std::string message) {
    findings.push_back({kind, path, line, std::nullopt, std::nullopt, std::move(message)});
  };
  bool utf16 = false;
  const LinesRead read = for_each_line(
      platform::path_from_bytes(path),
      [&](const Line& line) {
        // Windows tools save "Unicode" text as UTF-16: none of its lines is an entry as the
        // command writes one, so nothing more is read or said of it.
        if (line.number == 1 && begins_as_utf16(line.text)) {
          utf16 = true;
          return false;
        }
        if (line.cut) {
          if (first) add(Kind::long_line, line.number, long_line_message(line.text, line.length, longest));
          content.long_line = true;
          return true;
        }
        const ListLine judged = judge_list_line(line);  // the entry is what follows a byte-order mark
        if (first && judged.byte_order_mark)
          add(Kind::byte_order_mark, 1, "the list begins with a UTF-8 byte-order mark");
        content.mendable = content.mendable || judged.mendable();
        if (first && judged.end == LineEnd::none) add(Kind::unended, line.number, "the last line has no line end");
        if (first && judged.end == LineEnd::lf) add(Kind::lf_only, line.number, "the line ends in LF without CR");
        if (judged.empty()) {
          if (first) add(Kind::empty_line, line.number, "an empty line");
          return true;  // no entry, so never a duplicate either
        }
        return on_entry(judged, line.number);
      },
      LineLimits{.max_length = longest, .follow_link = false});
  switch (read.outcome) {
    case LinesOutcome::read: {
      content.state = utf16 ? ListState::utf16 : ListState::read;
      if (utf16 && first) {
        add(Kind::utf16, 1,
            "the list is UTF-16 text (it begins with a UTF-16 byte-order mark), which no registration adds to; "
            "a repair leaves it alone");
      }
      // Another name of the list may lie outside the store: a rewrite would change that file too.
      const std::int64_t links = platform::link_count_at(platform::working_directory, path.c_str());
      content.hard_linked = links > 1;
      if (first && content.hard_linked) {
        add(Kind::hard_link, 0,
            "the list has " + std::to_string(links) +
                " names (hard links); one may lie outside the store, so dobby-register refuses it and a repair "
                "leaves it alone");
      }
      break;
    }
    case LinesOutcome::missing:
      content.state = ListState::absent;
      break;
    case LinesOutcome::symbolic_link:
      content.state = ListState::symbolic_link;
      add(Kind::symlink, 0, symlink_message("where the list stands"));
      break;
    case LinesOutcome::not_regular: {
      content.state = ListState::not_regular;
      add(Kind::not_regular, 0, "the list is not a regular file");
      break;
    }
    case LinesOutcome::failed: {
      content.state = ListState::unreadable;
      content.error = read.error;
      break;
    }
  }
  return content;
}

}  // namespace

void take_list_entry(const std::string& path, std::string_view entry, std::uint64_t number, bool nul_byte,
                     ListContent& content, Findings& findings) {
  if (nul_byte)
    findings.push_back({Kind::nul_byte, path, number, std::nullopt, std::nullopt, "the line holds a NUL byte"});
  const auto [at, inserted] = content.entries.try_emplace(std::string(entry), number);
  if (!inserted) {
    content.mendable = true;
    findings.push_back({Kind::duplicate, path, number, std::nullopt, std::nullopt,
                        store::quoted(entry) + " repeats line " + std::to_string(at->second)});
  }
}

namespace {

// A record of the scratch partitions: the line's number, whether it holds a NUL byte, its entry.
constexpr std::size_t record_head = sizeof(std::uint64_t) + 1;

}  // namespace

ListContent read_list_lines(const std::string& path, std::size_t longest, Findings& findings,
                            const std::function<bool(const ListLine&, std::uint64_t)>& on_entry) {
  return read_lines(path, longest, findings, true, on_entry);
}

ListContent read_list(const std::string& path, std::size_t longest, Findings& findings, const Part& part) {
  ListContent entries;
  ListContent content =
      read_lines(path, longest, findings, part.first(), [&](const ListLine& judged, std::uint64_t number) {
        if (part.holds(judged.entry)) take_list_entry(path, judged.entry, number, judged.nul_byte, entries, findings);
        return true;
      });
  if (content.known()) content.entries = std::move(entries.entries);
  content.mendable = content.mendable || entries.mendable;
  return content;
}

PartedList::PartedList(std::string path, std::size_t longest, std::uint64_t parts)
    : path_(std::move(path)), longest_(longest) {
  if (parts > 1) {
    scratch_ = std::make_unique<platform::ScratchPartitions>(parts);
    if (!scratch_->valid()) scratch_.reset();
  }
}

ListContent PartedList::part(const Part& part, Findings& findings) {
  if (!scratch_) return read_list(path_, longest_, findings, part);
  if (part.first()) {
    int error = 0;
    std::string record;
    whole_ = read_lines(path_, longest_, findings, true, [&](const ListLine& judged, std::uint64_t number) {
      record.assign(reinterpret_cast<const char*>(&number), sizeof number);
      record.push_back(judged.nul_byte ? '\1' : '\0');
      record.append(judged.entry);
      if (scratch_->add(Part::of(judged.entry, part.count), record)) return true;
      error = errno;
      return false;
    });
    if (error != 0) {
      whole_.state = ListState::unreadable;
      whole_.error = error;
    }
  }
  ListContent content = whole_;
  if (!content.known()) return content;
  const bool read = scratch_->for_each(part.index, [&](std::string_view bytes) {
    std::uint64_t number = 0;
    std::memcpy(&number, bytes.data(), sizeof number);
    take_list_entry(path_, bytes.substr(record_head), number, bytes[sizeof number] != '\0', content, findings);
  });
  if (!read) {
    content.entries.clear();
    content.state = ListState::unreadable;
    content.error = errno;
  }
  return content;
}

}  // namespace zel::check
