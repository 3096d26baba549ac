// The pattern pages that read the store: the groups, one group's patterns, and a pattern's download.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "../common/cgi_form.h"
#include "pages.h"

#include <zel/lists.h>
#include <zel/paths.h>
#include <zel/store.h>

namespace pages {
namespace {

using example::html_escape;

// The list's entries in order, each once; empty when the list is missing or cannot be read.
std::vector<std::string> entries(const std::string& path) {
  std::vector<std::string> found;
  zel::LineLimits limits;
  limits.max_length = 4096;
  (void)zel::for_each_line(
      zel::store::store_path(path),
      [&](const zel::Line& line) {
        if (!line.text.empty() && std::find(found.begin(), found.end(), line.text) == found.end())
          found.emplace_back(line.text);
        return true;
      },
      limits);
  return found;
}

std::string with_commas(std::uintmax_t number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string download_link(std::string_view group, std::string_view file) {
  return html_escape("?group=" + example::link_value(group) + "&file=" + example::link_value(file));
}

// Why the group cannot be shown: not a name the store holds, or not in the group list.
std::string group_problem(std::string_view group) {
  std::string problem = name_problem(group, true);
  if (!problem.empty()) return problem;
  const std::vector<std::string> groups =
      entries(zel::data_dirs().dobby_dir + std::string(zel::store::group_list_name));
  if (std::find(groups.begin(), groups.end(), group) == groups.end()) return "The group is not in the group list.";
  return {};
}

}  // namespace

std::string group_link(std::string_view group) { return html_escape("?group=" + example::link_value(group)); }

void groups_page() {
  const zel::DataDirs& dirs = zel::data_dirs();
  std::string body = "<h1>Pattern groups</h1>\n<table id=\"groups\">\n<tr><th>Group</th><th>Patterns</th></tr>\n";
  for (const std::string& group : entries(dirs.dobby_dir + std::string(zel::store::group_list_name))) {
    const std::size_t count = name_problem(group, true).empty() ? entries(dirs.dobby_file_dir + group).size() : 0;
    const std::string shown = zel::store::to_utf8(group);  // the store's encoding to the page's
    body += "<tr><td><a href=\"" + group_link(shown) + "\">" + html_escape(shown) + "</a></td><td>" +
            with_commas(count) + "</td></tr>\n";
  }
  body += "</table>\n<p><a id=\"upload\" href=\"?upload=1\">Upload a pattern</a></p>\n";
  write_page("Pattern groups", body);
}

void group_page(std::string_view group) {
  // The request's UTF-8 in the store's encoding (zel/store.h); what is shown goes back to UTF-8.
  std::string why;
  const std::string name = zel::store::from_utf8(group, why);
  const std::string problem = why.empty() ? group_problem(name) : "The name " + why + ".";
  if (!problem.empty()) return example::write_error_page(404, "No group '" + std::string(group) + "': " + problem);
  const zel::DataDirs& dirs = zel::data_dirs();
  // Each file's comments, from its detail lines "FILE,GROUP,COMMENT", each read every way it reads.
  std::map<std::string, std::vector<std::string>, std::less<>> comments;
  for (const std::string& line : entries(dirs.dobby_list_dir + name)) {
    for (auto fields = zel::store::read_detail_line(line, name); fields;
         fields = zel::store::read_detail_line(line, name, fields->file.size() + 1)) {
      comments[std::string(fields->file)].emplace_back(fields->comment);
    }
  }
  std::string body = "<h1>Group " + html_escape(group) +
                     "</h1>\n<table id=\"patterns\">\n"
                     "<tr><th>Pattern</th><th>Bytes</th><th>Comment</th></tr>\n";
  for (const std::string& file : entries(dirs.dobby_file_dir + name)) {
    std::error_code error;
    const std::uintmax_t size =
        std::filesystem::file_size(zel::store::store_path(dirs.dobby_dir + name + "/" + file), error);
    std::string shown_comments;
    for (const std::string& comment : comments[file]) {
      shown_comments += "<div>" + html_escape(zel::store::to_utf8(comment)) + "</div>";
    }
    const std::string shown = zel::store::to_utf8(file);
    const std::string cell = name_problem(file, false).empty() && !error
                                 ? "<a href=\"" + download_link(group, shown) + "\">" + html_escape(shown) + "</a>"
                                 : html_escape(shown);
    body += "<tr><td>" + cell + "</td><td>" + (error ? std::string("missing") : with_commas(size)) + "</td><td>" +
            shown_comments + "</td></tr>\n";
  }
  body += "</table>\n<p><a id=\"upload\" href=\"?upload=1&amp;group=" + html_escape(example::link_value(group)) +
          "\">Upload a pattern</a> · <a id=\"groups\" href=\"?\">All groups</a></p>\n";
  write_page("Group " + std::string(group), body);
}

void download(std::string_view group, std::string_view file) {
  // The request's UTF-8 in the store's encoding (zel/store.h); the download is named in UTF-8.
  std::string why;
  const std::string stored_group = zel::store::from_utf8(group, why);
  std::string problem = why.empty() ? group_problem(stored_group) : "The group's name " + why + ".";
  const std::string stored_file = zel::store::from_utf8(file, why);
  if (problem.empty() && !why.empty()) problem = "The name " + why + ".";
  if (problem.empty()) problem = name_problem(stored_file, false);
  if (problem.empty()) {
    const std::vector<std::string> files = entries(zel::data_dirs().dobby_file_dir + stored_group);
    if (std::find(files.begin(), files.end(), stored_file) == files.end()) problem = "The group does not list it.";
  }
  const std::string path = zel::data_dirs().dobby_dir + stored_group + "/" + stored_file;
  std::ifstream pattern;
  if (problem.empty()) {
    pattern.open(zel::store::store_path(path), std::ios::binary);
    if (!pattern) problem = "Its file cannot be read.";
  }
  if (!problem.empty()) {
    return example::write_error_page(
        404, "No pattern '" + std::string(file) + "' in the group '" + std::string(group) + "': " + problem);
  }
  // The file name twice: plain ASCII for every client, and exactly, UTF-8 percent-encoded.
  std::string plain;
  std::string exact;
  for (const char c : file) {
    const auto byte = static_cast<unsigned char>(c);
    plain += byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\' ? c : '_';
    const bool attr_char = std::isalnum(byte) != 0 && byte < 0x80;
    if (attr_char || std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos) {
      exact += c;
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      exact += escape;
    }
  }
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(zel::store::store_path(path), error);
  std::printf("Content-Type: application/octet-stream\r\n");
  if (!error) std::printf("Content-Length: %ju\r\n", size);
  std::printf("Content-Disposition: attachment; filename=\"%s\"; filename*=UTF-8''%s\r\n\r\n", plain.c_str(),
              exact.c_str());
  char buffer[64 * 1024];
  while (pattern.read(buffer, sizeof buffer) || pattern.gcount() > 0) {
    std::fwrite(buffer, 1, static_cast<std::size_t>(pattern.gcount()), stdout);
  }
}

std::string name_problem(std::string_view name, bool group) {
  // The store's own name rule, so that no request reaches outside the store whatever a list holds.
  const std::string why =
      zel::store::name_refusal(group ? zel::store::NameKind::group : zel::store::NameKind::file, name);
  return why.empty() ? why : "The name " + why + ".";
}

void write_page(std::string_view title, std::string_view body) {
  example::write_header(200, "text/html; charset=utf-8");
  std::printf(
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title>\n"
      "<style>body{font-family:sans-serif;margin:1.5em}table{border-collapse:collapse}"
      "td,th{border:1px solid #bbb;padding:.3em .6em;text-align:left}</style></head>\n<body>\n%.*s</body></html>\n",
      html_escape(title).c_str(), static_cast<int>(body.size()), body.data());
}

}  // namespace pages
