// The links between the pattern pages, each escaped for an attribute.
#include <string>

#include "../common/cgi_form.h"
#include "pages.h"

namespace pages {

std::string groups_link() { return "?"; }

std::string group_link(std::string_view group) { return example::html_escape("?group=" + example::link_value(group)); }

std::string download_link(std::string_view group, std::string_view file) {
  return example::html_escape("?group=" + example::link_value(group) + "&file=" + example::link_value(file));
}

std::string upload_link(std::string_view group) {
  return example::html_escape(group.empty() ? std::string("?upload=1")
                                            : "?upload=1&group=" + example::link_value(group));
}

}  // namespace pages
