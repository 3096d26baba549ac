// dobby-check from its argument vector to its exit status.
#pragma once

namespace zel::check {

inline constexpr int exit_clean = 0;     // no finding (or --help, --version)
inline constexpr int exit_findings = 1;  // findings (after --repair: findings that remain)
inline constexpr int exit_trouble = 2;   // a usage error; the store or one of its directories missing; unreadable

// Checks the store, repairing it first with --repair, and reports; returns the exit status.
int run(int argc, const char* const* argv);

}  // namespace zel::check
