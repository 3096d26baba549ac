// pattern-pages: a CGI program with the site's pattern pages: the groups, a group's patterns,
// a pattern's download, and an upload form that registers with dobby-register.
//
// GET                        the groups (from the group list), a page of at most 100, each with its
//                            number of patterns; ?q= finds, ?sort= orders, ?page= turns the page
// GET ?group=G               the group's patterns with their sizes and comments, each a download
//                            link; ?q=, ?sort= and ?page= as above
// GET ?group=G&file=F        the pattern's bytes, as an attachment named F, cacheable (ETag, 304)
// GET ?upload=1[&group=G]    the upload form: a file, a group, a comment
// POST (multipart/form-data) the upload: decided and registered under the site's registration
//                            lock, answered with this request's own result
//
// Settings, from the web server's environment for CGI programs:
//   SITE_ORIGIN     the origin(s) the site is served at, e.g. "https://patterns.example.org"
//                   (several separated by blanks); without it every upload is refused
//   DOBBY_REGISTER  the command's path (default: the dobby-register installed with this page)
//   ZEL_DIR         the site's zel directory, the command's working directory (default: ../zel)
//   UPLOAD_LIMIT    the largest pattern file taken, in bytes (default 33554432, 32 MiB)
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "../common/cgi_form.h"
#include "listing.h"
#include "pages.h"

#include <zel/paths.h>

#ifndef ZEL_EXAMPLE_TO_BINDIR
#define ZEL_EXAMPLE_TO_BINDIR "../../../../bin"
#endif

namespace {

constexpr std::size_t query_limit = 64 * 1024;

std::string setting(const char* name, const char* fallback) {
  const std::string_view value = example::request_variable(name);
  return value.empty() ? fallback : std::string(value);
}

// The command installed with this page: the page stands in share/zel/examples/pattern-pages/ of
// the install prefix and the command in its bin/, wherever the prefix was moved to. The page's
// own place is the program file itself (a link to it in the document root is followed).
std::string installed_command(const char* program) {
  std::error_code error;
  std::filesystem::path self;
#ifdef _WIN32
  self = std::filesystem::absolute(program, error);
#else
  (void)program;
  self = std::filesystem::canonical("/proc/self/exe", error);
#endif
  const std::filesystem::path command = self.parent_path() / ZEL_EXAMPLE_TO_BINDIR /
#ifdef _WIN32
                                        "dobby-register.exe";
#else
                                        "dobby-register";
#endif
  return command.lexically_normal().string();
}

pages::Settings read_settings(const char* program) {
  pages::Settings settings{setting("DOBBY_REGISTER", ""), setting("ZEL_DIR", "../zel"), std::uint64_t{32} << 20, {}};
  if (settings.command.empty()) settings.command = installed_command(program);
  const std::string limit = setting("UPLOAD_LIMIT", "");
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(limit.data(), limit.data() + limit.size(), value);
  if (!limit.empty() && error == std::errc{} && end == limit.data() + limit.size()) settings.upload_limit = value;
  std::string_view origins = example::request_variable("SITE_ORIGIN");
  while (!origins.empty()) {
    const std::size_t blank = origins.find_first_of(" \t,");
    std::string_view origin = origins.substr(0, blank);
    origins.remove_prefix(blank == std::string_view::npos ? origins.size() : blank + 1);
    while (origin.ends_with('/')) origin.remove_suffix(1);
    if (!origin.empty()) settings.site_origins.emplace_back(origin);
  }
  return settings;
}

void answer(const pages::Settings& settings) {
  const std::string_view method = example::request_variable("REQUEST_METHOD");
  if (method == "POST") return pages::upload(settings);
  if (method != "GET" && method != "HEAD")
    return pages::write_refusal(405, "Not a request this site answers", "This page answers GET and POST only.");
  if (example::request_variable("QUERY_STRING").size() > query_limit)
    return pages::write_refusal(414, "The address is too long", "The address is longer than this site takes.");
  const example::FormRequest request = example::read_form_request(query_limit);
  if (request.status != 200) return pages::write_refusal(request.status, "The address cannot be read", request.refusal);
  // A field given twice would leave it open which one is meant.
  for (const char* name : {"upload", "group", "file", "q", "sort", "page"}) {
    int seen = 0;
    for (const zel::Pair& pair : request.pairs.items) seen += pair.name == name;
    if (seen > 1) {
      return pages::write_refusal(
          400, "The address cannot be read",
          std::string("The address gives its '") + name + "' field twice; follow a link of the site instead.");
    }
  }
  pages::ListRequest list;
  list.search = zel::pair_list_get("q", request.pairs);
  if (const std::string* sort = zel::pair_list_find("sort", request.pairs);
      sort != nullptr && pages::known_order(*sort))
    list.sort = *sort;
  const std::string& page = zel::pair_list_get("page", request.pairs);
  std::uint64_t number = 1;
  if (std::from_chars(page.data(), page.data() + page.size(), number).ec == std::errc{}) list.page = number;
  const std::string& group = zel::pair_list_get("group", request.pairs);
  const std::string* file = zel::pair_list_find("file", request.pairs);
  if (zel::pair_list_find("upload", request.pairs) != nullptr) return pages::upload_form(group, settings);
  if (zel::pair_list_find("group", request.pairs) == nullptr) return pages::groups_page(list);
  if (file == nullptr) return pages::group_page(group, list);
  pages::download(group, *file);
}

}  // namespace

int main(int argc, char** argv) {
  example::binary_standard_streams();
  const pages::Settings settings = read_settings(argc > 0 ? argv[0] : "");
  // Every path below is the command's own: relative to the zel directory, where ZEL_PATH.inf is.
  std::error_code error;
  std::filesystem::current_path(settings.zel_dir, error);
  if (error) {
    pages::log_for_administrator("the site's zel directory '" + settings.zel_dir +
                                 "' (ZEL_DIR) cannot be entered: " + error.message());
    pages::write_refusal(500, "The site is not ready",
                         "The site cannot reach its store just now. Please try again later.");
  } else if (const std::string fault = zel::build_data_dirs(); !fault.empty()) {
    // Its defaults would name another store than the command's settings mean.
    pages::log_for_administrator("the site's settings file " + std::string(zel::settings_file_path) + " " + fault);
    pages::write_refusal(500, "The site is not ready",
                         "The site cannot reach its store just now. Please try again later.");
  } else {
    answer(settings);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
