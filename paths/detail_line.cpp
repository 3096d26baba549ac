// The detail line "FILE,GROUP,COMMENT": composed once, read one way.
#include "zel/store.h"

namespace zel::store {

std::string detail_line(std::string_view file, std::string_view group, std::string_view comment) {
  std::string line;
  line.reserve(file.size() + group.size() + comment.size() + 2);
  line.append(file).append(1, ',').append(group).append(1, ',').append(comment);
  return line;
}

std::optional<DetailFields> read_detail_line(std::string_view line, std::string_view group, std::size_t from) {
  // ",GROUP," found from byte `from` on: the FILE before it is at least `from` bytes long.
  for (std::size_t at = line.find(',', from); at != std::string_view::npos; at = line.find(',', at + 1)) {
    const std::string_view rest = line.substr(at + 1);
    if (rest.size() > group.size() && rest.starts_with(group) && rest[group.size()] == ',') {
      return DetailFields{line.substr(0, at), rest.substr(group.size() + 1)};
    }
  }
  return std::nullopt;
}

}  // namespace zel::store
