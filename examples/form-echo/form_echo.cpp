// form-echo: a CGI program that shows the form it was sent, as an HTML page or, with format=json, as JSON.
//
// Put it where the web server runs CGI programs; a form whose action names it, by GET or by POST
// (application/x-www-form-urlencoded), gets back every field in the order the browser sent it.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "../common/cgi_form.h"

#include <zel/store.h>
#include <zel/toolkit.h>

namespace {

// The largest POST body read; a larger one is refused with 413 before it is read.
constexpr std::size_t body_limit = 1024 * 1024;

// {"form": the form data as it arrived, "pairs": [[name, value], ...]}, each string from its very
// bytes as the store shows a name in JSON.
void write_json(const example::FormRequest& request) {
  const zel::PairList& pairs = request.pairs;
  example::write_header(200, "application/json; charset=utf-8");
  std::string json = "{\"form\": " + zel::store::json_string(request.form) + ",\n \"pairs\": [";
  for (std::size_t i = 0; i < pairs.items.size(); ++i) {
    json += i == 0 ? "\n  [" : ",\n  [";
    json += zel::store::json_string(pairs.items[i].name) + ", " + zel::store::json_string(pairs.items[i].value) + "]";
  }
  json += "\n ]}\n";
  std::fwrite(json.data(), 1, json.size(), stdout);
}

// A link to this program that sends the same pairs again, or "" for no pairs.
std::string self_link(const zel::PairList& pairs) {
  const std::optional<std::string> query = zel::build_query_string(pairs);
  if (!query) return "";
  const char* script = std::getenv("SCRIPT_NAME");  // the path this program was requested by
  std::string link = script == nullptr ? "" : script;
  // url_encode leaves '#' as it is; in a link it would start the fragment and cut the query.
  for (const char c : *query) link += c == '#' ? std::string_view{"%23"} : std::string_view{&c, 1};
  return link;
}

void write_html(const zel::PairList& pairs) {
  example::write_header(200, "text/html; charset=utf-8");
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>form-echo</title>\n"
      "<style>td { white-space: pre-wrap; border: 1px solid #ccc; }</style></head>\n<body>\n"
      "<h1>The form holds " +
      std::to_string(pairs.items.size()) + (pairs.items.size() == 1 ? " field" : " fields") +
      "</h1>\n<table id=\"pairs\">\n";
  for (const zel::Pair& pair : pairs.items) {
    page +=
        "<tr><td>" + example::html_escape(pair.name) + "</td><td>" + example::html_escape(pair.value) + "</td></tr>\n";
  }
  page += "</table>\n";
  const std::string link = self_link(pairs);
  if (!link.empty()) page += "<p><a id=\"again\" href=\"" + example::html_escape(link) + "\">Send it again</a></p>\n";
  page += "</body></html>\n";
  std::fwrite(page.data(), 1, page.size(), stdout);
}

}  // namespace

int main() {
  const example::FormRequest request = example::read_form_request(body_limit);
  if (request.status != 200) {
    example::write_error_page(request.status, request.refusal);
  } else if (zel::pair_list_get("format", request.pairs) == "json") {
    write_json(request);
  } else {
    write_html(request.pairs);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
