// dobby-check's --help text.
#include <string>

#include "check/finding.h"
#include "check/run.h"

namespace zel::check {

const program::Descriptor& descriptor() {
  static constexpr program::Descriptor command{"dobby-check", ZEL_VERSION, exit_statuses, 3};
  return command;
}

std::string usage_text() {
  std::string text =
      "Usage: dobby-check [--store DIR] [--json] [--repair] [--quiet]\n"
      "  or:  dobby-check [--store DIR] --file-system\n"
      "  or:  dobby-check --help | --version\n"
      "Read a whole data store and report every place where its lists and its files disagree, one\n"
      "finding a line, sorted by path and line:  PATH:LINE: KIND: message  (PATH: KIND: message).\n"
      "Without --store, the store is the one ./ZEL_PATH.inf names, as dobby-register finds it.\n"
      "Nothing is written, locked or created unless --repair is given.\n"
      "\n"
      "      --store DIR  the store's root, the directory holding Dobby/, DobbyFile/, DobbyList/ and\n"
      "                   SetValueFile/; paths are shown as DIR/Dobby/...\n"
      "      --json       one JSON object a finding, then {\"summary\": {...}}\n"
      "      --repair     mend, under each list's lock, what needs no guess: remove a byte-order mark,\n"
      "                   end an unended last line, make LF line ends CR LF, remove empty and\n"
      "                   duplicate lines (the first stays), add a group whose directory and lists\n"
      "                   stand, add a pattern file that the group's detail list names, finish a repair\n"
      "                   cut short; until nothing changes; one 'PATH: repaired: ...' line each, then\n"
      "                   check. Symbolic links are never followed; a list holding a line longer than\n"
      "                   any entry is left alone\n"
      "      --quiet      no summary or progress on standard error\n"
      "      --file-system  say which file system holds the store and whether zel trusts it for a\n"
      "                   store that several hosts share (by its type; for FUSE its subtype and\n"
      "                   options); no check. Exit 0 local or trusted, 1 not, or untried\n"
      "      --help       display this help and exit\n"
      "      --version    output version information and exit\n"
      "\n"
      "Kinds:";
  // The words wrapped as the rest of the text is, below 96 columns.
  std::size_t column = text.size() - text.rfind('\n') - 1;
  for (const std::string_view word : kind_words) {
    if (column + 1 + word.size() > 95) {
      text += "\n ";
      column = 1;
    }
    text.append(" ").append(word);
    column += 1 + word.size();
  }
  text += "\n\n" + program::exit_status_text(descriptor()) + "\n" + program::documentation_line(descriptor());
  return text;
}

}  // namespace zel::check
