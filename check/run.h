// dobby-check from its argument vector to its exit status.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "program/descriptor.h"

namespace zel::check {

inline constexpr int exit_clean = 0;     // no finding (or --help, --version)
inline constexpr int exit_findings = 1;  // findings (after --repair: findings that remain)
inline constexpr int exit_trouble = 2;   // a usage error; the store or one of its directories missing; unreadable

// The exit statuses as --help lists them and the manual pages must: the one list of them.
inline constexpr std::array<program::ExitStatus, 3> exit_statuses{{
    {exit_clean, "no finding; --help or --version"},
    {exit_findings, "findings (after --repair: findings that remain)"},
    {exit_trouble, "a usage error, a store or store directory missing, or what could not be read or mended"},
}};

// What dobby-check says of itself (program/descriptor.h).
[[nodiscard]] const program::Descriptor& descriptor();

// The --help text, its kinds and exit statuses made from kind_words and exit_statuses.
[[nodiscard]] std::string usage_text();

// Checks the store, repairing it first with --repair, and reports; returns the exit status.
int run(int argc, const char* const* argv);

}  // namespace zel::check
