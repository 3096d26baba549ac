// Every rule by which dobby-register refuses a registration, and the words of each refusal: the
// one list that its --help shows, its manual pages must name, its messages are made from, and its
// tests must show each of.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "zel/store.h"

namespace zel::store {

// RULE(id, rule, words): a rule as --help lists it, in that order, and the words of its refusal;
// ALSO(id, words): the same rule (the RULE above) broken another way, worded so. Each "{}" in the
// words is a detail the refusal names, in order; the message is "refused: " and the words. A
// value the name rule refuses is worded by that rule (judge_name()): "{} {}", the value as the
// message names it and the rule's reason.
#define ZEL_REFUSALS(RULE, ALSO)                                                                                     \
  RULE(empty_name, "an empty FILE or GROUP", "{} {}")                                                                \
  RULE(bad_character, "a FILE or GROUP holding / or \\, a comma, CR or LF, or equal to . or ..", "{} {}")            \
  RULE(group_list_as_group, "the GROUP dobegrouplist", "{} {}")                                                      \
  RULE(comment_line_end, "a COMMENT holding CR or LF", "{} {}")                                                      \
  RULE(value_too_long, "a FILE over 1023 bytes, another value over 255 bytes", "{} {}")                              \
  RULE(path, "a composed path over 255 bytes (this limit decides first), or holding a NUL byte", "the path {} {}")   \
  RULE(system_name,                                                                                                  \
       "a name the system cannot hold as it is (on Windows: a character the code page lacks, a device name, a "      \
       "forbidden or control character, a final dot or blank)",                                                      \
       "{} {}")                                                                                                      \
  ALSO(unheld_token, "token {} ({}) {}")                                                                             \
  RULE(other_case,                                                                                                   \
       "a FILE or GROUP that the store holds in another case only, or a short (8.3) name of one it holds (on "       \
       "Windows)",                                                                                                   \
       "the {} {} stands in the store as {}; Windows does not tell names apart by case")                             \
  ALSO(short_name, "the {} {} stands in the store as {}; it is Windows' short name for that one")                    \
  RULE(store_directory, "a store directory that is missing, not a directory, or a symbolic link",                    \
       "the store directory {} is missing; {}")                                                                      \
  ALSO(store_directory_not_directory, "the store directory {} is not a directory; {}")                               \
  ALSO(store_directory_link, "the store directory {} is a symbolic link; {}")                                        \
  ALSO(store_directory_unexaminable, "cannot examine the store directory {}: {}; {}")                                \
  RULE(staging_elsewhere, "a staging directory SetValueFile/ on another mount than Dobby/, or a store on sshfs",     \
       "the staging directory {} is on {} {} at {} and {} on {} {} at {}: no move between two mounts is atomic, so " \
       "nothing is filed there")                                                                                     \
  ALSO(new_number_for_a_link,                                                                                        \
       "{} gives a file's second name a new inode number, and a move there is a link and an unlink: the run could "  \
       "not know the staged upload again after its move, so nothing is filed there")                                 \
  RULE(nothing_staged, "nothing staged and nothing filed yet", "nothing is staged at {}")                            \
  RULE(not_regular, "a staged upload, a list, or what stands at the target, that is not a regular file",             \
       "{} {} is not a regular file")                                                                                \
  ALSO(target_not_regular, "the target {} exists and is not a regular file")                                         \
  ALSO(staged_link, "the staged upload {} is a symbolic link")                                                       \
  ALSO(staged_held, "the staged upload {} is held by another program")                                               \
  RULE(hard_linked_list, "a list with more than one hard link",                                                      \
       "{} {} has {} hard links; one of them may lie outside the store")                                             \
  RULE(odd_journal, "a list whose repair journal is not a regular file",                                             \
       "the repair journal {} of {} is not a regular file; 'dobby-check --repair' removes it")                       \
  RULE(utf16_list, "a list in UTF-16 text (after a repair cut short, its journal)",                                  \
       "{} {} is UTF-16 text, to which no line is added; 'dobby-check' reports it")                                  \
  RULE(other_upload, "a staged upload other than the one that upload_arg= names",                                    \
       "the staged upload {} is not the file this run was started to file: another was put in its place")            \
  RULE(symbolic_link, "a list, the group directory or the target that is a symbolic link", "{} {} is a symbolic link")

enum class Refusal {
#define ZEL_REFUSAL_RULE_ID(id, rule, words) id,
#define ZEL_REFUSAL_ALSO_ID(id, words) id,
  ZEL_REFUSALS(ZEL_REFUSAL_RULE_ID, ZEL_REFUSAL_ALSO_ID)
#undef ZEL_REFUSAL_RULE_ID
#undef ZEL_REFUSAL_ALSO_ID
};

// The rules' texts, in the order --help lists them.
inline constexpr std::array refusal_rules{
#define ZEL_REFUSAL_RULE_TEXT(id, rule, words) std::string_view(rule),
#define ZEL_REFUSAL_ALSO_NONE(id, words)
    ZEL_REFUSALS(ZEL_REFUSAL_RULE_TEXT, ZEL_REFUSAL_ALSO_NONE)
#undef ZEL_REFUSAL_RULE_TEXT
#undef ZEL_REFUSAL_ALSO_NONE
};

// The words of each refusal, in the order of Refusal.
inline constexpr std::array refusal_words{
#define ZEL_REFUSAL_RULE_WORDS(id, rule, words) std::string_view(words),
#define ZEL_REFUSAL_ALSO_WORDS(id, words) std::string_view(words),
    ZEL_REFUSALS(ZEL_REFUSAL_RULE_WORDS, ZEL_REFUSAL_ALSO_WORDS)
#undef ZEL_REFUSAL_RULE_WORDS
#undef ZEL_REFUSAL_ALSO_WORDS
};

// What every refusal's message begins with, also that of a look-up that failed before anything
// was written.
inline constexpr std::string_view refused_prefix = "refused: ";

// The refusal of a file, group or pattern name that breaks `rule` (not NameRule::none).
[[nodiscard]] Refusal refusal_of(NameRule rule);

// The refusal of a comment that breaks `rule` (too_long or line_end).
[[nodiscard]] Refusal comment_refusal_of(NameRule rule);

// "refused: " and the words of `refusal`, each "{}" replaced by the next of `details`.
[[nodiscard]] std::string refusal_text(Refusal refusal, std::initializer_list<std::string_view> details);

}  // namespace zel::store
