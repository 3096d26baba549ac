// How the seam's files name a raw call that tests may make fail: through the system's fault table
// (platform/posix/fault_table.h, platform/windows/fault_table.h) in test builds, directly otherwise.
#pragma once

#ifdef ZEL_FAULT_INJECTION
#define ZEL_CALL(name) ::zel::platform::system_calls().name
#else
#define ZEL_CALL(name) ::name
#endif
