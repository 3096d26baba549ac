// The words of each refusal, filled with what it names.
#include "store/refusals.h"

namespace zel::store {

Refusal refusal_of(NameRule rule) {
  switch (rule) {
    case NameRule::too_long:
      return Refusal::value_too_long;
    case NameRule::empty:
      return Refusal::empty_name;
    case NameRule::line_end:
    case NameRule::path_separator:
    case NameRule::directory:
    case NameRule::comma:
      return Refusal::bad_character;
    case NameRule::group_list:
      return Refusal::group_list_as_group;
    case NameRule::none:  // not a refusal; a caller asks only of a broken rule
    case NameRule::nul_byte:
    case NameRule::system:
      break;
  }
  return Refusal::system_name;
}

Refusal comment_refusal_of(NameRule rule) {
  return rule == NameRule::line_end ? Refusal::comment_line_end : Refusal::value_too_long;
}

std::string refusal_text(Refusal refusal, std::initializer_list<std::string_view> details) {
  std::string_view words = refusal_words[static_cast<std::size_t>(refusal)];
  std::size_t size = refused_prefix.size() + words.size();
  for (const std::string_view detail : details) size += detail.size();
  std::string text;
  text.reserve(size);
  text.append(refused_prefix);
  const std::string_view* detail = details.begin();
  for (std::size_t slot = words.find("{}"); slot != std::string_view::npos; slot = words.find("{}")) {
    text.append(words.substr(0, slot));
    if (detail != details.end()) text.append(*detail++);
    words.remove_prefix(slot + 2);
  }
  text.append(words);
  return text;
}

}  // namespace zel::store
