// The pattern pages: what the program's pages share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zel/form.h>
#include <zel/store_file.h>

namespace pages {

// The program's settings, from the web server's environment for CGI programs.
struct Settings {
  std::string command;                    // DOBBY_REGISTER: the command's path
  std::string zel_dir;                    // ZEL_DIR: the site's zel directory (default ../zel), the working directory
  std::uint64_t upload_limit;             // UPLOAD_LIMIT: the largest pattern file taken, in bytes (default 32 MiB)
  std::vector<std::string> site_origins;  // SITE_ORIGIN: the origins the site is served at ("https://host[:port]")
};

// ---- The frame every page shares (page_frame.cpp)

// Writes a whole HTML page: the status, a title of its own, `body` (HTML, already escaped) inside
// the page's frame (language, viewport, stylesheet), and `more_head` (HTML) in its head.
void write_page(int status, std::string_view title, std::string_view body, std::string_view more_head = {});

// Writes a refusal a weaver reads: the title, `sentence` (text) and links back to where the weaver
// can go on: `links` is HTML, the groups page is always among them. The server's log gets nothing.
void write_refusal(int status, std::string_view title, std::string_view sentence, std::string_view links = {});

// Writes one line to the web server's error log (standard error of a CGI program), for the
// site's administrator: what a weaver is not shown.
void log_for_administrator(std::string_view line);

// ---- Words a weaver reads (weaver_words.cpp)

// A size as a weaver reads it: "812 bytes", "12.5 KB", "32 MB" (1 KB = 1024 bytes).
[[nodiscard]] std::string size_words(std::uint64_t bytes);

// `number` with thousands separators: "100,000".
[[nodiscard]] std::string with_commas(std::uint64_t number);

// The number of characters of UTF-8 `text` (a byte that begins no character counts as one).
[[nodiscard]] std::size_t characters(std::string_view text);

// The name quoted as a page shows it (text, not HTML): “name”.
[[nodiscard]] std::string quoted(std::string_view name);

// ---- The store as the pages read it (store_reading.cpp)

// The entries of one list, each once, in the order of their first line; names stay valid as long
// as the list.
struct NameList {
  std::vector<std::string_view> names;
  bool readable = true;  // false: the list is there but could not be read (a link, a directory, an error)

  NameList() = default;
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;
  NameList(NameList&&) = default;
  NameList& operator=(NameList&&) = default;

 private:
  friend NameList read_names(std::string_view directory, std::string_view list);
  std::unique_ptr<char[]> bytes_;  // every entry end to end, in one block that stays where it is when moved
};

// The pages hold every name in UTF-8, as the web writes it; the store holds them in its own
// encoding (zel/store.h: on Windows the code page). The calls below convert at that edge, once.

// The names a list of the store holds: `directory` is one of the store's directories (its name
// under the store root, e.g. "DobbyFile"), `list` the list's name in it. Read in one pass, each
// line once (duplicates and empty lines dropped), with no link followed on the way to it.
[[nodiscard]] NameList read_names(std::string_view directory, std::string_view list);

// The file `name` (a list, or with `file` the group `name`'s pattern `file`) of the store's
// directory `directory`, opened beneath the store's root with no link followed; one that is not
// there when a name cannot be held in the store's encoding.
[[nodiscard]] zel::StoreFile open_in_store(std::string_view directory, std::string_view name,
                                           std::string_view file = {});

// The store's directories as names under its root, and the root.
[[nodiscard]] const std::string& store_root();
[[nodiscard]] std::string_view patterns_directory();  // "Dobby": the group list and the groups
[[nodiscard]] std::string_view files_directory();     // "DobbyFile": a file list per group
[[nodiscard]] std::string_view details_directory();   // "DobbyList": a detail list per group
[[nodiscard]] std::string_view staging_directory();   // "SetValueFile": where uploads wait
[[nodiscard]] std::string_view group_list_name();     // "dobegrouplist"

// True when the list holds `entry` as a whole line (read until it is found, no link followed).
[[nodiscard]] bool list_holds(std::string_view directory, std::string_view list, std::string_view entry);

// True when `group` is a group of the store: a name the store can hold, in the group list.
[[nodiscard]] bool group_exists(std::string_view group);

// ---- Names the store can hold (names.cpp)

// What a name is for: a pattern's file name or a group's name.
enum class NameUse { file, group };

// Why `name` cannot be used to reach the store, or "" when it can: the store's own rule for a
// name that stays inside its directory. Whatever a list holds, no request leaves the store.
[[nodiscard]] std::string name_problem(std::string_view name, NameUse use);

// The sentence a weaver reads when `name` cannot be stored (for a file name, in `group`), with
// what to do about it; "" when it can. Says lengths in characters, never a path of the server.
[[nodiscard]] std::string name_words(std::string_view name, NameUse use, std::string_view group = {});

// The sentence a weaver reads when `comment` cannot be stored, or "".
[[nodiscard]] std::string comment_words(std::string_view comment);

// The longest group name and comment the form takes, in characters of the Latin alphabet.
[[nodiscard]] std::size_t longest_group();
[[nodiscard]] std::size_t longest_comment();

// ---- Links (links.cpp)

// Links of the site's pages, escaped for an attribute.
[[nodiscard]] std::string groups_link();
[[nodiscard]] std::string group_link(std::string_view group);
[[nodiscard]] std::string download_link(std::string_view group, std::string_view file);
[[nodiscard]] std::string upload_link(std::string_view group);

// ---- The pages

// A page of a long list: which rows, found how, in which order (from ?q=, ?sort=, ?page=).
struct ListRequest {
  std::string search;         // q: the rows whose name holds it (ASCII letters in any case)
  std::string sort = "name";  // name, -name, added, -added
  std::uint64_t page = 1;     // from 1
};

void groups_page(const ListRequest& request);
void group_page(std::string_view group, const ListRequest& request);
void download(std::string_view group, std::string_view file);
void upload_form(std::string_view group, const Settings& settings);

// POST: a multipart upload (file, group, comment), decided and registered under the site's lock.
void upload(const Settings& settings);

// Why a POST is not taken as this site's own: its Host, and its Origin (else its Referer), must
// be among the site's origins. "" when it is; else the sentence for the weaver, and the reason
// logged for the administrator.
[[nodiscard]] std::string cross_site_problem(const Settings& settings);

}  // namespace pages
