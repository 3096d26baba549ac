// The staged upload: a SetValueFile/FileData that no registration took.
#pragma once

#include <cstdint>
#include <string>

#include "check/finding.h"
#include "zel/paths.h"

namespace zel::check {

// Adds a staged-upload finding when anything stands at the staging directory's FileData, giving
// its size and age.
void check_staged_upload(const DataDirs& dirs, Findings& findings);

// An age in words, rounded down to its largest unit: "40 seconds", "1 minute", "3 hours", "12 days".
[[nodiscard]] std::string age_in_words(std::int64_t seconds);

}  // namespace zel::check
