// A list's line against the list format.
#include "zel/lists.h"

namespace zel {

ListLine judge_list_line(const Line& line) {
  ListLine judged{line.text, line.end};
  judged.byte_order_mark = skip_byte_order_mark(line.number, judged.entry);
  judged.nul_byte = judged.entry.find('\0') != std::string_view::npos;
  return judged;
}

}  // namespace zel
