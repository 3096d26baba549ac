// Standard input and output as binary streams: on Windows they are text streams from the start.
#include "cgi_form.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

namespace example {

void binary_standard_streams() {
#ifdef _WIN32
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
#endif
}

}  // namespace example
