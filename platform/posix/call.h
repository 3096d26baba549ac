// How the POSIX seam names a raw call: through the fault table in test builds, directly otherwise.
#pragma once

#ifdef ZEL_FAULT_INJECTION
#include "platform/posix/fault_table.h"
#define ZEL_CALL(name) ::zel::platform::system_calls().name
#else
#define ZEL_CALL(name) ::name
#endif
