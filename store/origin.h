// Where the data store came from, said in a message when the store is not where it was looked for.
#pragma once

#include <string>
#include <string_view>

namespace zel::store {

// The store's base as the settings lay it out: climb_prefix(ZEL=) and ZELDATA= end to end, the
// directory that holds Dobby/, DobbyFile/, DobbyList/ and SetValueFile/ ("../zeldata/").
[[nodiscard]] std::string settings_store_base();

// "the store '../zeldata/' comes from ZEL=/zel/ and ZELDATA=/zeldata/ in ./ZEL_PATH.inf; working
// directory '/site/zel'", or "... comes from the defaults ... (no ./ZEL_PATH.inf) ...": what a
// person needs to see that a command was started in the wrong place. Names are shown printable.
[[nodiscard]] std::string store_origin();

// The refusal for a settings file that cannot be read as settings (settings_file_fault()): "the
// settings file './ZEL_PATH.inf' is UTF-16 holding U+0141, which code page 1252 cannot hold; its
// defaults would name another store". Both commands stop on it.
[[nodiscard]] std::string settings_refusal(std::string_view fault);

}  // namespace zel::store
