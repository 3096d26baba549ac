// Every rule by which dobby-register refuses a registration: the one list that its --help shows,
// its manual pages must name, and its tests must show each of.
#pragma once

#include <array>
#include <string_view>

namespace zel::store {

// X(id, rule, shown): the rules in the order --help lists them, each with words that a message
// of that refusal shows ("refused: the group name '' is empty"), by which the tests are seen to
// produce every one.
#define ZEL_REFUSALS(X)                                                                                                \
  X(empty_name, "an empty FILE or GROUP", "name '' is empty")                                                          \
  X(bad_character, "a FILE or GROUP holding / or \\, a comma, CR or LF, or equal to . or ..",                          \
    "holds a path separator")                                                                                          \
  X(group_list_as_group, "the GROUP dobegrouplist", "is the group list's own name")                                    \
  X(comment_line_end, "a COMMENT holding CR or LF", "refused: the comment '")                                          \
  X(value_too_long, "a FILE over 1023 bytes, another value over 255 bytes", "bytes long; at most")                     \
  X(path, "a composed path over 255 bytes (this limit decides first), or holding a NUL byte", "refused: the path '")   \
  X(system_name,                                                                                                       \
    "a name the system cannot hold as it is (on Windows: a character the code page lacks, a device name, a forbidden " \
    "or control character, a final dot or blank)",                                                                     \
    "is a device name on Windows")                                                                                     \
  X(other_case,                                                                                                        \
    "a FILE or GROUP that the store holds in another case only, or a short (8.3) name of one it holds (on Windows)",   \
    "stands in the store as")                                                                                          \
  X(store_directory, "a store directory that is missing, not a directory, or a symbolic link",                         \
    "refused: the store directory '")                                                                                  \
  X(staging_elsewhere, "a staging directory SetValueFile/ on another mount than Dobby/, or a store on sshfs",          \
    "refused: the staging directory '")                                                                                \
  X(nothing_staged, "nothing staged and nothing filed yet", "refused: nothing is staged at")                           \
  X(not_regular, "a staged upload, a list, or what stands at the target, that is not a regular file",                  \
    "is not a regular file")                                                                                           \
  X(hard_linked_list, "a list with more than one hard link", "hard links; one of them may")                            \
  X(odd_journal, "a list whose repair journal is not a regular file", "'dobby-check --repair' removes it")             \
  X(utf16_list, "a list in UTF-16 text (after a repair cut short, its journal)", "is UTF-16 text, to which no line")   \
  X(other_upload, "a staged upload other than the one that upload_arg= names",                                         \
    "is not the file this run was started to file")                                                                    \
  X(symbolic_link, "a list, the group directory or the target that is a symbolic link", "is a symbolic link")

enum class Refusal {
#define ZEL_REFUSAL_ID(id, rule, shown) id,
  ZEL_REFUSALS(ZEL_REFUSAL_ID)
#undef ZEL_REFUSAL_ID
};

// The rules' texts, in the order of Refusal.
inline constexpr std::array refusal_rules{
#define ZEL_REFUSAL_RULE(id, rule, shown) std::string_view(rule),
    ZEL_REFUSALS(ZEL_REFUSAL_RULE)
#undef ZEL_REFUSAL_RULE
};

// Words that a message of each refusal shows, in the order of Refusal.
inline constexpr std::array refusal_shown{
#define ZEL_REFUSAL_SHOWN(id, rule, shown) std::string_view(shown),
    ZEL_REFUSALS(ZEL_REFUSAL_SHOWN)
#undef ZEL_REFUSAL_SHOWN
};

}  // namespace zel::store
