// The form and text toolkit (zel::toolkit): its headers, for code that includes this one.
#pragma once

#include "zel/form.h"        // IWYU pragma: export
#include "zel/multipart.h"   // IWYU pragma: export
#include "zel/text_slots.h"  // IWYU pragma: export
