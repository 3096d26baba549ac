// Where the data store came from, said in a message when the store is not where it was looked for.
#pragma once

#include <string>

namespace zel::store {

// The store's base as the settings lay it out: climb_prefix(ZEL=) and ZELDATA= end to end, the
// directory that holds Dobby/, DobbyFile/, DobbyList/ and SetValueFile/ ("../zeldata/").
[[nodiscard]] std::string settings_store_base();

// "the store '../zeldata/' comes from ZEL=/zel/ and ZELDATA=/zeldata/ in ./ZEL_PATH.inf; working
// directory '/site/zel'", or "... comes from the defaults ... (no ./ZEL_PATH.inf) ...": what a
// person needs to see that a command was started in the wrong place. Names are shown printable.
[[nodiscard]] std::string store_origin();

}  // namespace zel::store
