// Whether a POST comes from the site's own pages: its Host, and its Origin (or, without one, its
// Referer), must be among the origins the site is served at (SITE_ORIGIN). A page that trusted the
// request's own Host would pass a DNS-rebinding page, whose Origin and Host agree.
#include <algorithm>
#include <string>

#include "../common/cgi_form.h"
#include "pages.h"

namespace pages {
namespace {

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// "example.org:8080" of "https://example.org:8080".
std::string_view authority_of(std::string_view origin) {
  const std::size_t scheme = origin.find("://");
  return scheme == std::string_view::npos ? std::string_view{} : origin.substr(scheme + 3);
}

}  // namespace

std::string cross_site_problem(const Settings& settings) {
  std::string refused =
      "This upload did not come from this site's own upload page, so it was not taken. Open "
      "the upload page of the site and send it from there.";
  if (settings.site_origins.empty()) {
    log_for_administrator(
        "refusing every upload: set SITE_ORIGIN to the origin(s) the site is served at, "
        "e.g. SITE_ORIGIN=https://patterns.example.org (several separated by blanks)");
    return "This site does not take uploads yet: its administrator has still to say at which address it is served.";
  }
  const std::string_view host = example::request_variable("HTTP_HOST");
  const bool host_known = std::any_of(settings.site_origins.begin(), settings.site_origins.end(),
                                      [&](const std::string& origin) { return same_text(authority_of(origin), host); });
  if (!host_known) {
    log_for_administrator("an upload sent to the host '" + std::string(host) +
                          "', which no SITE_ORIGIN names, is refused");
    return refused;
  }
  const std::string_view origin = example::request_variable("HTTP_ORIGIN");
  const std::string_view referer = example::request_variable("HTTP_REFERER");
  const bool known =
      std::any_of(settings.site_origins.begin(), settings.site_origins.end(), [&](const std::string& own) {
        if (!origin.empty()) return same_text(origin, own);
        return same_text(referer, own) || (referer.size() > own.size() &&
                                           same_text(referer.substr(0, own.size()), own) && referer[own.size()] == '/');
      });
  if (!known) {
    log_for_administrator("an upload from '" + std::string(origin.empty() ? referer : origin) +
                          "', which no SITE_ORIGIN names, is refused");
    return refused;
  }
  return {};
}

}  // namespace pages
