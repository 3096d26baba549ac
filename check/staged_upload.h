// The staging directory: a SetValueFile/FileData that no registration took, and uploads that
// pages began and left behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/finding.h"
#include "zel/paths.h"

namespace zel::check {

// How old an upload a page began may grow before one that no page holds counts as left behind.
inline constexpr std::int64_t abandoned_after_seconds = 3600;

// The staging directory's findings: what stands at SetValueFile/FileData (an upload that no
// registration took, with its size and age, or something that is no regular file, which makes
// every upload fail), and each FileData.*.part that a page began, no page holds any more and that
// is older than abandoned_after_seconds, whose path goes to `abandoned` for a repair to remove.
void check_staged_upload(const DataDirs& dirs, Findings& findings, std::vector<std::string>& abandoned);

// Whether the upload a page began as `name` in the open directory `dir` (platform::working_directory:
// `name` is a path) was left behind: a regular file no page holds (its lock is free), older than
// abandoned_after_seconds. The repair asks again before it removes one.
[[nodiscard]] bool upload_abandoned(int dir, const std::string& name);

// An age in words, rounded down to its largest unit: "40 seconds", "1 minute", "3 hours", "12 days".
[[nodiscard]] std::string age_in_words(std::int64_t seconds);

}  // namespace zel::check
