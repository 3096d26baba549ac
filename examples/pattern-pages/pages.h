// The pattern pages: what the program's pages share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <zel/form.h>

namespace pages {

// The program's settings, from the web server's environment for CGI programs.
struct Settings {
  std::string command;         // DOBBY_REGISTER: the command's path
  std::string zel_dir;         // ZEL_DIR: the site's zel directory (default ../zel), the working directory
  std::uint64_t upload_limit;  // UPLOAD_LIMIT: the largest pattern file taken, in bytes (default 32 MiB)
};

// Writes a whole 200 page titled `title` with `body` (HTML, already escaped).
void write_page(std::string_view title, std::string_view body);

// Why a file or group name may not be used to reach the store (the store's name rule,
// zel::store::name_refusal), or "" when it may.
[[nodiscard]] std::string name_problem(std::string_view name, bool group);

// A link to the group's page, escaped for an attribute.
[[nodiscard]] std::string group_link(std::string_view group);

// GET pages: the groups, one group, one pattern's bytes, and the upload form.
void groups_page();
void group_page(std::string_view group);
void download(std::string_view group, std::string_view file);
void upload_form(std::string_view group);

// POST: a multipart upload (file, group, comment), staged and registered under the site's lock.
void upload(const Settings& settings);

}  // namespace pages
