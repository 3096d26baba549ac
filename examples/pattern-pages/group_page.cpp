// A group's page: one page of its file list (searchable, in the asked order), each pattern with
// its size, the day it was stored and its comments, and a link to download it.
#include <algorithm>
#include <bitset>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "../common/cgi_form.h"
#include "listing.h"
#include "pages.h"

#include <zel/store.h>
#include <zel/store_file.h>

namespace pages {
namespace {

std::string day_of(std::int64_t modified_ns) {
  const std::time_t seconds = static_cast<std::time_t>(modified_ns / 1000000000);
  std::tm day{};
#ifdef _WIN32
  if (gmtime_s(&day, &seconds) != 0) return {};
#else
  if (gmtime_r(&seconds, &day) == nullptr) return {};
#endif
  char text[16];
  return std::strftime(text, sizeof text, "%Y-%m-%d", &day) == 0 ? std::string() : std::string(text);
}

}  // namespace

void group_page(std::string_view group, const ListRequest& request) {
  if (!group_exists(group)) {
    return write_refusal(
        404, "No such group",
        "There is no group " + quoted(group) + ". The groups the site has are listed on its first page.");
  }
  const NameList files = read_names(files_directory(), group);
  const ListPage page = list_page(files.names, request);
  // The comments of the page's own patterns, from the detail lines "FILE,GROUP,COMMENT", each once.
  std::unordered_map<std::string_view, std::vector<std::string>> comments;
  // A reading's FILE is a prefix of its line, so a line can name a file of the page only when
  // the bytes before its first comma are those of one of them: every other line is passed by.
  // The keys are held as bits of a small filter, by a hash of their first 8 bytes and length: a
  // test that passes nearly no other line, and costs a line a few instructions.
  std::bitset<4096> keys;
  const auto key_of = [](std::string_view text) {
    const std::string_view key = zel::store::name_key(text);
    std::uint64_t word = 0;
    std::memcpy(&word, key.data(), std::min<std::size_t>(8, key.size()));
    return static_cast<std::size_t>(((word ^ key.size()) * 0x9E3779B97F4A7C15u) >> 52);
  };
  for (const std::string_view file : page.rows) {
    comments[file];
    keys.set(key_of(file));
  }
  zel::StoreFile details = open_in_store(details_directory(), group);
  const bool convert = !zel::store::encoding_is_utf8();
  zel::LineLimits limits;
  limits.max_length = 4096;
  (void)zel::for_each_line(
      details,
      [&](const zel::Line& line) {
        if (line.cut) return true;
        const std::string converted = convert ? zel::store::to_utf8(line.text) : std::string();
        const std::string_view text = convert ? std::string_view(converted) : line.text;
        if (!keys.test(key_of(text))) return true;
        // A line reads every way it can (a name filed before commas were refused may hold one).
        for (auto fields = zel::store::read_detail_line(text, group); fields;
             fields = zel::store::read_detail_line(text, group, fields->file.size() + 1)) {
          const auto found = comments.find(fields->file);
          if (found == comments.end()) continue;
          std::vector<std::string>& seen = found->second;
          if (std::find(seen.begin(), seen.end(), fields->comment) == seen.end()) seen.emplace_back(fields->comment);
        }
        return true;
      },
      limits);

  const std::string base = "group=" + example::link_value(group);
  const std::string what = files.names.size() == 1 ? "pattern" : "patterns";
  std::string body = "<h1>Group " + example::html_escape(group) +
                     "</h1>\n<nav class=\"back\"><a id=\"upload\" href=\"" + upload_link(group) +
                     "\">Upload a pattern into this group</a><a id=\"groups-link\" href=\"" + groups_link() +
                     "\">All groups</a></nav>\n";
  body += list_controls("patterns", group, request);
  body += page_links(base, request, page, what, true);
  body += "<div class=\"wide\"><table id=\"patterns\">\n<caption>The patterns of the group " +
          example::html_escape(group) +
          "</caption>\n<tr><th scope=\"col\">Pattern</th><th scope=\"col\" class=\"number\">Size</th>"
          "<th scope=\"col\">Stored</th><th scope=\"col\">Comment</th></tr>\n";
  for (const std::string_view file : page.rows) {
    const bool usable = name_problem(file, NameUse::file).empty();
    const zel::StoreFile pattern = usable ? open_in_store(patterns_directory(), group, file) : zel::StoreFile();
    std::string shown_comments;
    for (const std::string& comment : comments[file])
      shown_comments += "<div>" + example::html_escape(comment) + "</div>";
    const std::string name =
        pattern.ok() ? "<a href=\"" + download_link(group, file) + "\">" + example::html_escape(file) + "</a>"
                     : example::html_escape(file);
    body += "<tr><th scope=\"row\">" + name + "</th><td class=\"number\">" +
            (pattern.ok() ? size_words(pattern.facts().size) : std::string("missing")) + "</td><td class=\"day\">" +
            (pattern.ok() ? day_of(pattern.facts().modified_ns) : std::string()) + "</td><td>" + shown_comments +
            "</td></tr>\n";
  }
  body += "</table></div>\n";
  body += page_links(base, request, page, what, false);
  write_page(200, "Group " + std::string(group), body);
}

}  // namespace pages
