// pattern-pages: a CGI program with the site's pattern pages: the groups, a group's patterns,
// a pattern's download, and an upload form that registers with dobby-register.
//
// GET                       the groups (from the group list), each with its number of patterns
// GET ?group=G              the group's patterns with their comments and sizes, each a download link
// GET ?group=G&file=F       the pattern's bytes, as an attachment named F
// GET ?upload=1[&group=G]   the upload form: a file, a group, a comment
// POST (multipart/form-data) the upload: staged and registered under the site's registration
//                           lock, answered with this request's own result
//
// Settings, from the web server's environment for CGI programs:
//   DOBBY_REGISTER  the command's path (default: where zel's install put it)
//   ZEL_DIR         the site's zel directory, the command's working directory (default: ../zel)
//   UPLOAD_LIMIT    the largest pattern file taken, in bytes (default 33554432, 32 MiB)
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "../common/cgi_form.h"
#include "pages.h"

#include <zel/paths.h>

#ifndef ZEL_EXAMPLE_COMMAND
#define ZEL_EXAMPLE_COMMAND "/usr/local/bin/dobby-register"
#endif

namespace {

constexpr std::size_t query_limit = 64 * 1024;

std::string setting(const char* name, const char* fallback) {
  const std::string_view value = example::request_variable(name);
  return value.empty() ? fallback : std::string(value);
}

// The command: DOBBY_REGISTER, else the built-in default; a default without a directory (on
// Windows, dobby-register.exe) is the one beside this program, as the package puts them.
std::string command_path(const char* program) {
  std::string command = setting("DOBBY_REGISTER", ZEL_EXAMPLE_COMMAND);
  if (!example::request_variable("DOBBY_REGISTER").empty() || command.find_first_of("/\\") != std::string::npos ||
      program == nullptr) {
    return command;
  }
  return (std::filesystem::path(program).parent_path() / command).string();
}

pages::Settings read_settings(const char* program) {
  pages::Settings settings{command_path(program), setting("ZEL_DIR", "../zel"), std::uint64_t{32} << 20};
  const std::string limit = setting("UPLOAD_LIMIT", "");
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(limit.data(), limit.data() + limit.size(), value);
  if (!limit.empty() && error == std::errc{} && end == limit.data() + limit.size()) settings.upload_limit = value;
  return settings;
}

void answer(const pages::Settings& settings) {
  const std::string_view method = example::request_variable("REQUEST_METHOD");
  if (method == "POST") return pages::upload(settings);
  if (method != "GET" && method != "HEAD")
    return example::write_error_page(405, "This page answers GET and POST only.");
  if (example::request_variable("QUERY_STRING").size() > query_limit) {
    return example::write_error_page(414, "The address is longer than this page takes.");
  }
  const example::FormRequest request = example::read_form_request(query_limit);
  if (request.status != 200) return example::write_error_page(request.status, request.refusal);
  const std::string* upload = zel::pair_list_find("upload", request.pairs);
  const std::string& group = zel::pair_list_get("group", request.pairs);
  const std::string* file = zel::pair_list_find("file", request.pairs);
  if (upload != nullptr) return pages::upload_form(group);
  if (zel::pair_list_find("group", request.pairs) == nullptr) return pages::groups_page();
  if (file == nullptr) return pages::group_page(group);
  pages::download(group, *file);
}

}  // namespace

int main(int argc, char** argv) {
  example::binary_standard_streams();
  const pages::Settings settings = read_settings(argc > 0 ? argv[0] : nullptr);
  // Every path below is the command's own: relative to the zel directory, where ZEL_PATH.inf is.
  std::error_code error;
  std::filesystem::current_path(settings.zel_dir, error);
  if (error) {
    example::write_error_page(
        500, "The site's zel directory '" + settings.zel_dir + "' cannot be entered: " + error.message() + ".");
  } else if (const std::string fault = zel::build_data_dirs(); !fault.empty()) {
    // Its defaults would name another store than the command's settings mean.
    example::write_error_page(500,
                              "The site's settings file " + std::string(zel::settings_file_path) + " " + fault + ".");
  } else {
    answer(settings);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
