// The line findings of one list, from one pass of the line reader.
#include "check/list_rules.h"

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

}  // namespace

ListContent read_list(const std::string& path, std::size_t longest, Findings& findings, const Part& part) {
  ListContent content;
  const auto add = [&](Kind kind, std::uint64_t line, std::string message) {
    findings.push_back({kind, path, line, std::nullopt, std::nullopt, std::move(message)});
  };
  const bool first = part.first();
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
        if (!part.holds(judged.entry)) return true;
        if (judged.nul_byte) add(Kind::nul_byte, line.number, "the line holds a NUL byte");
        const auto [entry, inserted] = content.entries.try_emplace(std::string(judged.entry), line.number);
        if (!inserted) {
          content.mendable = true;
          add(Kind::duplicate, line.number,
              store::quoted(judged.entry) + " repeats line " + std::to_string(entry->second));
        }
        return true;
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
  if (!content.known()) content.entries.clear();
  return content;
}

}  // namespace zel::check
