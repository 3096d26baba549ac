// The groups page: one page of the group list (searchable, in the asked order), each group with
// its number of patterns; the empty store says how to begin.
#include <string>

#include "../common/cgi_form.h"
#include "listing.h"
#include "pages.h"

namespace pages {

void groups_page(const ListRequest& request) {
  const NameList groups = read_names(patterns_directory(), group_list_name());
  if (!groups.readable) {
    log_for_administrator("the group list " + store_root() + std::string(patterns_directory()) + "/" +
                          std::string(group_list_name()) +
                          " cannot be read (a link, no regular file, or a read error): the groups page shows nothing");
    return write_refusal(500, "The groups cannot be shown",
                         "The list of groups cannot be read just now. Please try again later; if it lasts, tell the "
                         "site's administrator.");
  }
  std::string body = "<h1>Pattern groups</h1>\n";
  if (groups.names.empty()) {
    body += "<p id=\"empty\">No patterns are stored yet. To begin, <a id=\"upload\" href=\"" + upload_link({}) +
            "\">upload a pattern</a>: choose its file, and name the group it belongs to (a new group is made for it). "
            "Each group then has a page of its own here.</p>\n";
    return write_page(200, "Pattern groups", body);
  }
  const ListPage page = list_page(groups.names, request);
  body += "<nav class=\"back\"><a id=\"upload\" href=\"" + upload_link({}) + "\">Upload a pattern</a></nav>\n";
  body += list_controls("groups", {}, request);
  body += page_links({}, request, page, groups.names.size() == 1 ? "group" : "groups", true);
  body +=
      "<div class=\"wide\"><table id=\"groups\">\n<caption>Groups, each with its number of patterns</caption>\n"
      "<tr><th scope=\"col\">Group</th><th scope=\"col\" class=\"number\">Patterns</th></tr>\n";
  for (const std::string_view group : page.rows) {
    const bool usable = name_problem(group, NameUse::group).empty();
    const std::size_t count = usable ? read_names(files_directory(), group).names.size() : 0;
    body += "<tr><th scope=\"row\">" +
            (usable ? "<a href=\"" + group_link(group) + "\">" + example::html_escape(group) + "</a>"
                    : example::html_escape(group)) +
            "</th><td class=\"number\">" + with_commas(count) + "</td></tr>\n";
  }
  body += "</table></div>\n";
  body += page_links({}, request, page, groups.names.size() == 1 ? "group" : "groups", false);
  write_page(200, "Pattern groups", body);
}

}  // namespace pages
