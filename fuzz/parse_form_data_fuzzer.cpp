// parse_form_data on arbitrary form data against the rule: decode in place, "&" and NUL end
// segments, each segment splits at its first "=", an empty segment ends, one without "=" gives 0.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/models.h"
#include "zel/form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::string decoded = zel::fuzz::decode(text, true);

  // The expected pairs and result, after one pair the list held before.
  std::vector<zel::Pair> pairs{{"before", "kept"}};
  std::int32_t expected_result = -2;
  for (std::size_t at = 0;;) {
    const std::size_t end = std::min(decoded.size(), decoded.find('\0', at));
    const std::string_view segment = std::string_view(decoded).substr(at, end - at);
    if (segment.empty()) {
      expected_result = static_cast<std::int32_t>(pairs.size());
      break;
    }
    const auto equals = segment.find('=');
    if (equals == std::string_view::npos) {
      expected_result = 0;
      break;
    }
    pairs.push_back({std::string(segment.substr(0, equals)), std::string(segment.substr(equals + 1))});
    if (end == decoded.size()) {
      expected_result = static_cast<std::int32_t>(pairs.size());
      break;
    }
    at = end + 1;
  }

  zel::PairList list;
  zel::pair_list_add("before", "kept", list);
  const char* const storage = text.data();
  const std::int32_t result = zel::parse_form_data(text, list);
  zel::fuzz::require(text == decoded, "the text is not decoded in place as the rule says");
  zel::fuzz::require(text.data() == storage, "the text was reallocated");
  zel::fuzz::require(result == expected_result, "the result differs from the rule");
  zel::fuzz::require(list.items.size() == pairs.size(), "the pair count differs from the rule");
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    zel::fuzz::require(list.items[i].name == pairs[i].name && list.items[i].value == pairs[i].value,
                       "a pair differs from the rule");
  }
  return 0;
}
