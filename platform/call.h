// How the seam's files name a raw call that tests may make fail: through the system's fault table
// (platform/posix/fault_table.h, platform/windows/fault_table.h), which holds the real calls until
// a test rewrites an entry. One indirect call each, in every build: the tests run the code that ships.
#pragma once

#define ZEL_CALL(name) ::zel::platform::system_calls().name
