// A pattern's download: its bytes as an attachment named for it, read where it stands (no link
// followed), with the validators a browser caches it by: a filed pattern never changes, so a
// strong ETag from the file's identity, its Last-Modified, a year's immutable max-age, and 304 for
// a request that holds it already.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>

#include "../common/cgi_form.h"
#include "pages.h"

#include <zel/store_file.h>

namespace pages {
namespace {

constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* day_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back: no time zone involved.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// An HTTP date, IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(z - era * 146097);
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned mp = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2);
  const auto weekday = static_cast<std::size_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02u %s %04lld %02d:%02d:%02d GMT", day_names[weekday], day,
                month_names[month - 1], static_cast<long long>(year), static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

// The seconds an IMF-fixdate names ("Sun, 06 Nov 1994 08:49:37 GMT"), or −1 for anything else
// (the obsolete forms are not needed: a browser sends back the Last-Modified it was given).
std::int64_t parse_http_date(std::string_view text) {
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") return -1;
  const auto number = [&](std::size_t at, std::size_t digits) -> std::int64_t {
    std::int64_t value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const std::int64_t day = number(5, 2);
  const std::int64_t year = number(12, 4);
  const std::int64_t hour = number(17, 2);
  const std::int64_t minute = number(20, 2);
  const std::int64_t second = number(23, 2);
  if (day < 1 || year < 0 || hour < 0 || minute < 0 || second < 0 || text[16] != ' ' || text[19] != ':' ||
      text[22] != ':')
    return -1;
  for (unsigned month = 0; month < 12; ++month) {
    if (text.substr(8, 4) == std::string(month_names[month]) + " ") {
      return days_from_civil(year, month + 1, static_cast<unsigned>(day)) * 86400 + hour * 3600 + minute * 60 + second;
    }
  }
  return -1;
}

// True when an If-None-Match list holds `tag` by the weak comparison (RFC 9110 13.1.2), or is "*".
bool matches_tag(std::string_view list, std::string_view tag) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view one = list.substr(0, comma);
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    while (!one.empty() && (one.front() == ' ' || one.front() == '\t')) one.remove_prefix(1);
    while (!one.empty() && (one.back() == ' ' || one.back() == '\t')) one.remove_suffix(1);
    if (one.starts_with("W/")) one.remove_prefix(2);
    if (one == "*" || one == tag) return true;
  }
  return false;
}

}  // namespace

void download(std::string_view group, std::string_view file) {
  const auto missing = [&] {
    write_refusal(404, "No such pattern",
                  "There is no pattern " + quoted(file) + " in the group " + quoted(group) + ".",
                  group_exists(group) ? "<a id=\"group-link\" href=\"" + group_link(group) + "\">The group " +
                                            example::html_escape(group) + "</a>"
                                      : std::string());
  };
  if (!group_exists(group) || !name_problem(file, NameUse::file).empty() || !list_holds(files_directory(), group, file))
    return missing();
  zel::StoreFile pattern = open_in_store(patterns_directory(), group, file);
  if (!pattern.ok()) {
    if (pattern.outcome() != zel::LinesOutcome::missing) {
      log_for_administrator("the pattern " + store_root() + std::string(patterns_directory()) + "/" +
                            std::string(group) + "/" + std::string(file) +
                            " is not served: it is a link, no regular file, or unreadable");
    }
    return missing();
  }
  const zel::StoreFileFacts& facts = pattern.facts();
  char tag[96];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx-%llx-%llx\"", static_cast<unsigned long long>(facts.device),
                static_cast<unsigned long long>(facts.file), static_cast<unsigned long long>(facts.size),
                static_cast<unsigned long long>(facts.modified_ns));
  const std::int64_t modified = facts.modified_ns / 1000000000;
  const std::string validators = std::string("ETag: ") + tag + "\r\nLast-Modified: " + http_date(modified) +
                                 "\r\nCache-Control: max-age=31536000, immutable\r\n";
  // If-None-Match decides when it is sent; If-Modified-Since only without it (RFC 9110 13.2.2).
  const std::string_view none_match = example::request_variable("HTTP_IF_NONE_MATCH");
  const std::string_view modified_since = example::request_variable("HTTP_IF_MODIFIED_SINCE");
  const std::int64_t since = modified_since.empty() ? -1 : parse_http_date(modified_since);
  if (!none_match.empty() ? matches_tag(none_match, tag) : since >= 0 && modified <= since) {
    return example::write_header(304, {}, validators);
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
  example::write_header(200, "application/octet-stream",
                        validators + "Content-Length: " + std::to_string(facts.size) +
                            "\r\nContent-Disposition: attachment; filename=\"" + plain + "\"; filename*=UTF-8''" +
                            exact + "\r\n");
  if (example::request_variable("REQUEST_METHOD") == "HEAD") return;
  char buffer[64 * 1024];
  std::uint64_t left = facts.size;  // as many bytes as the header said, however the file changes
  while (left > 0) {
    const std::ptrdiff_t got =
        pattern.read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof buffer)));
    if (got <= 0) break;
    std::fwrite(buffer, 1, static_cast<std::size_t>(got), stdout);
    left -= static_cast<std::uint64_t>(got);
  }
}

}  // namespace pages
