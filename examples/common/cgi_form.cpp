// Reading a CGI request's form data and writing the answer's header, for the example programs.
#include "cgi_form.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace example {

std::string_view request_variable(const char* name) {
  const char* value = std::getenv(name);  // the CGI interface itself: the server sets these
  return value == nullptr ? std::string_view{} : std::string_view{value};
}

bool is_media_type(std::string_view content_type, std::string_view type) {
  const std::size_t end = content_type.find(';');
  std::string_view media = content_type.substr(0, end);
  while (!media.empty() && media.back() == ' ') media.remove_suffix(1);
  if (media.size() != type.size()) return false;
  for (std::size_t i = 0; i < type.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(media[i])) != type[i]) return false;
  }
  return true;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 503:
      return "Service Unavailable";
    default:
      return "Internal Server Error";
  }
}

namespace {

FormRequest refused(FormRequest request, int status, std::string refusal) {
  request.status = status;
  request.refusal = std::move(refusal);
  return request;
}

// Why the form was refused when parse_form_data stopped at a field without "=": that field, the
// first non-empty piece of the decoded form without "=" (pieces end at a NUL, which is where each
// "&" stood and what "%00" decodes to), and, when the form holds a %00, that it ends a field too.
std::string no_equals_refusal(std::string_view form, std::string_view decoded) {
  constexpr std::size_t shown = 64;
  std::string_view field;
  for (std::size_t at = 0; at <= decoded.size();) {
    const std::size_t end = std::min(decoded.find('\0', at), decoded.size());
    const std::string_view piece = decoded.substr(at, end - at);
    if (!piece.empty() && piece.find('=') == std::string_view::npos) {
      field = piece;
      break;
    }
    at = end + 1;
  }
  std::string refusal = "The form data holds a field without '=': '" + std::string(field.substr(0, shown)) +
                        (field.size() > shown ? "...'" : "'");
  if (form.find("%00") != std::string_view::npos) refusal += " (a %00 in the form ends a field, as '&' does)";
  return refusal + ".";
}

}  // namespace

FormRequest read_form_request(std::size_t body_limit) {
  FormRequest request;
  request.method = request_variable("REQUEST_METHOD");
  std::string& form = request.form;
  if (request.method == "GET" || request.method == "HEAD") {
    form = request_variable("QUERY_STRING");
  } else if (request.method == "POST") {
    if (!is_media_type(request_variable("CONTENT_TYPE"), "application/x-www-form-urlencoded")) {
      return refused(std::move(request), 415, "The form must be sent as application/x-www-form-urlencoded.");
    }
    const std::string_view length_text = request_variable("CONTENT_LENGTH");
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
    if (length_text.empty() || error != std::errc{} || end != length_text.data() + length_text.size()) {
      return refused(std::move(request), 411, "The request does not say how long its body is.");
    }
    if (length > body_limit) {
      return refused(std::move(request), 413,
                     "The form is " + std::to_string(length) + " bytes long; this page takes at most " +
                         std::to_string(body_limit) + " bytes.");
    }
    form.resize(length);
    // The body is the request's standard input, exactly CONTENT_LENGTH bytes.
    if (std::fread(form.data(), 1, length, stdin) != length) {
      return refused(std::move(request), 400, "The request's body is shorter than it says.");
    }
  } else {
    return refused(std::move(request), 405, "This page answers GET and POST only.");
  }
  std::string decoded = form;  // parse_form_data decodes in place; `form` stays as it arrived
  const std::int32_t count = zel::parse_form_data(decoded, request.pairs);
  if (count < 0) return refused(std::move(request), 500, "Out of memory while reading the form.");
  if (count == 0 && !form.empty()) {
    std::string refusal = no_equals_refusal(form, decoded);  // before the request, which holds `form`, moves
    return refused(std::move(request), 400, std::move(refusal));
  }
  return request;
}

std::string link_value(std::string_view text) {
  std::string link;
  // url_encode leaves '#' as it is; in a link it would start the fragment and cut the query.
  for (const char c : zel::url_encode(text)) link += c == '#' ? std::string_view{"%23"} : std::string_view{&c, 1};
  return link;
}

std::string html_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

void write_header(int status, std::string_view content_type, std::string_view more_lines) {
  if (status != 200)
    std::printf("Status: %d %.*s\r\n", status, static_cast<int>(reason_phrase(status).size()),
                reason_phrase(status).data());
  if (!content_type.empty())
    std::printf("Content-Type: %.*s\r\n", static_cast<int>(content_type.size()), content_type.data());
  std::printf("%.*s\r\n", static_cast<int>(more_lines.size()), more_lines.data());
}

void write_error_page(int status, std::string_view refusal) {
  write_header(status, "text/html; charset=utf-8");
  const std::string title = std::to_string(status) + " " + std::string(reason_phrase(status));
  std::printf(
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head>\n"
      "<body><h1>%s</h1><p id=\"refusal\">%s</p></body></html>\n",
      title.c_str(), title.c_str(), html_escape(refusal).c_str());
}

}  // namespace example
