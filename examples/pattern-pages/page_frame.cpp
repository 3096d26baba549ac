// The frame of every pattern page: language, viewport, the page's own small stylesheet, a title of
// its own; refusals with the way back; lines for the administrator in the server's error log.
#include <cstdio>
#include <string>

#include "../common/cgi_form.h"
#include "pages.h"

namespace pages {
namespace {

// The pages' one stylesheet: system fonts, readable from a 360 px phone up, long names wrapped
// instead of running off the screen, tables that scroll sideways inside their own box.
constexpr std::string_view stylesheet =
    "body{font:16px/1.45 system-ui,sans-serif;margin:0 auto;padding:.8em;max-width:60em;color:#222;background:#fff}"
    "h1{font-size:1.4em;margin:.3em 0 .6em}a{color:#0645ad}"
    "nav.back{margin:.2em 0 1em}nav.back a{margin-right:1em;display:inline-block}"
    ".wide{overflow-x:auto}table{border-collapse:collapse;width:100%}"
    "caption{text-align:left;font-weight:bold;padding:.3em 0}"
    "td,th{border:1px solid #bbb;padding:.35em .6em;text-align:left;vertical-align:top;overflow-wrap:break-word}"
    "th[scope=col],td.number,td.day{white-space:nowrap}td.number,th.number{text-align:right}"
    "@media (max-width:30em){body{padding:.5em}td,th{padding:.25em .35em;font-size:.92em}}"
    "form.find{display:flex;flex-wrap:wrap;gap:.5em;align-items:center;margin:.5em 0}"
    "input,select,button{font:inherit;max-width:100%}input[type=text],input[type=search]{width:18em}"
    "label{font-weight:bold}.hint{color:#555;font-size:.9em;margin:.2em 0 .8em}"
    ".warning{color:#8a4b00}.refusal{border-left:4px solid #b00;padding:.3em .8em;background:#fff4f4}"
    ".stored{border-left:4px solid #080;padding:.3em .8em;background:#f3fff3}"
    "nav.pages{margin:.8em 0}nav.pages a,nav.pages span{margin-right:1em}"
    "p,li{overflow-wrap:anywhere}progress{width:12em}";

}  // namespace

void write_page(int status, std::string_view title, std::string_view body, std::string_view more_head) {
  example::write_header(status, "text/html; charset=utf-8");
  const std::string shown_title = example::html_escape(title) + " · Pattern pages";
  std::printf(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>%s</title>\n"
      "<style>%.*s</style>\n%.*s</head>\n<body>\n%.*s</body>\n</html>\n",
      shown_title.c_str(), static_cast<int>(stylesheet.size()), stylesheet.data(), static_cast<int>(more_head.size()),
      more_head.data(), static_cast<int>(body.size()), body.data());
}

void write_refusal(int status, std::string_view title, std::string_view sentence, std::string_view links) {
  std::string body = "<h1>" + example::html_escape(title) + "</h1>\n<p id=\"refusal\" class=\"refusal\">" +
                     example::html_escape(sentence) + "</p>\n<nav class=\"back\">";
  body.append(links);
  body += "<a id=\"groups-link\" href=\"" + groups_link() + "\">All groups</a></nav>\n";
  write_page(status, title, body);
}

void log_for_administrator(std::string_view line) {
  std::fprintf(stderr, "pattern-pages: %.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

}  // namespace pages
