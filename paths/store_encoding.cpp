// The store's names to and from UTF-8, and as paths: the system's encoding of names, at the edge.
#include <cstdint>

#include "platform/name_rules.h"
#include "platform/system_calls.h"
#include "zel/store.h"

namespace zel::store {

std::string from_utf8(std::string_view utf8, std::string& why) {
  std::string bytes;
  std::uint32_t unheld = 0;
  why.clear();
  if (platform::text_from_utf8(utf8, bytes, unheld)) return bytes;
  why = unheld == 0
            ? std::string("is no UTF-8 text")
            : "holds " + platform::code_point_text(unheld) + ", which " + platform::names_encoding() + " cannot hold";
  return {};
}

std::string to_utf8(std::string_view text) { return platform::text_to_utf8(text); }

bool encoding_is_utf8() { return platform::names_encoding() == "UTF-8"; }

std::filesystem::path store_path(std::string_view bytes) { return platform::path_from_bytes(bytes); }

}  // namespace zel::store
