// One page of a long list: the rows whose name holds the search, in the asked order, at most
// rows_per_page of them; the search form, the order's choice and the links to the other pages.
#include "listing.h"

#include <algorithm>
#include <string>

#include "../common/cgi_form.h"

namespace pages {
namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The order weavers read names in: letters without regard to case, then byte for byte.
bool before_by_name(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(folded(a[i]));
    const auto y = static_cast<unsigned char>(folded(b[i]));
    if (x != y) return x < y;
  }
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

bool holds(std::string_view name, std::string_view search) {
  if (search.empty()) return true;
  return std::search(name.begin(), name.end(), search.begin(), search.end(),
                     [](char x, char y) { return folded(x) == folded(y); }) != name.end();
}

struct Order {
  std::string_view value;
  std::string_view words;
};
constexpr Order orders[] = {
    {"name", "Name, A to Z"}, {"-name", "Name, Z to A"}, {"-added", "Newest first"}, {"added", "Oldest first"}};

std::string page_query(std::string_view base, const ListRequest& request, std::uint64_t page) {
  std::string query(base);
  if (!request.search.empty()) query += (query.empty() ? "" : "&") + std::string("q=") + example::link_value(request.search);
  if (request.sort != "name") query += (query.empty() ? "" : "&") + std::string("sort=") + example::link_value(request.sort);
  if (page != 1) query += (query.empty() ? "" : "&") + std::string("page=") + std::to_string(page);
  return example::html_escape("?" + query);
}

}  // namespace

bool known_order(std::string_view sort) {
  return std::any_of(std::begin(orders), std::end(orders), [&](const Order& order) { return order.value == sort; });
}

ListPage list_page(const std::vector<std::string_view>& names, const ListRequest& request) {
  ListPage page;
  std::vector<std::string_view> matching;
  matching.reserve(request.search.empty() ? names.size() : 0);
  for (const std::string_view name : names) {
    if (holds(name, request.search)) matching.push_back(name);
  }
  page.matching = matching.size();
  page.pages = std::max<std::uint64_t>(1, (page.matching + rows_per_page - 1) / rows_per_page);
  page.page = std::min(std::max<std::uint64_t>(request.page, 1), page.pages);
  const std::size_t first = static_cast<std::size_t>((page.page - 1) * rows_per_page);
  const std::size_t last = std::min(matching.size(), first + rows_per_page);
  if (request.sort == "name" || request.sort == "-name") {
    const bool reverse = request.sort == "-name";
    const auto compare = [reverse](std::string_view a, std::string_view b) {
      return reverse ? before_by_name(b, a) : before_by_name(a, b);
    };
    // Only the page's rows are put in order: the others need only be on the right side of them.
    std::nth_element(matching.begin(), matching.begin() + static_cast<std::ptrdiff_t>(first), matching.end(), compare);
    std::partial_sort(matching.begin() + static_cast<std::ptrdiff_t>(first),
                      matching.begin() + static_cast<std::ptrdiff_t>(last), matching.end(), compare);
  } else if (request.sort == "-added") {
    std::reverse(matching.begin(), matching.end());
  }
  page.rows.assign(matching.begin() + static_cast<std::ptrdiff_t>(first),
                   matching.begin() + static_cast<std::ptrdiff_t>(last));
  page.first_row = page.rows.empty() ? 0 : first + 1;
  return page;
}

std::string list_controls(std::string_view what, std::string_view hidden_group, const ListRequest& request) {
  std::string form = "<form class=\"find\" method=\"get\" action=\"?\" role=\"search\">\n";
  if (!hidden_group.empty())
    form += "<input type=\"hidden\" name=\"group\" value=\"" + example::html_escape(hidden_group) + "\">\n";
  form += "<label for=\"q\">Find " + std::string(what) + "</label> <input type=\"search\" id=\"q\" name=\"q\" value=\"" +
          example::html_escape(request.search) + "\">\n<label for=\"sort\">Order</label> <select id=\"sort\" name=\"sort\">";
  for (const Order& order : orders) {
    form += "<option value=\"" + std::string(order.value) + "\"" + (order.value == request.sort ? " selected" : "") +
            ">" + std::string(order.words) + "</option>";
  }
  form += "</select>\n<button type=\"submit\">Show</button>\n</form>\n";
  return form;
}

std::string page_links(std::string_view base, const ListRequest& request, const ListPage& page, std::string_view what,
                       bool first) {
  // The links stand above the table and below it; only the first ones carry ids.
  const auto id = [first](std::string_view name) { return first ? " id=\"" + std::string(name) + "\"" : std::string(); };
  std::string links = "<nav class=\"pages\" aria-label=\"" + std::string(first ? "Pages" : "Pages, below the table") + "\">";
  if (page.matching == 0) {
    links += "<span" + id("shown") + ">No " + std::string(what) + " to show.</span>";
  } else {
    links += "<span" + id("shown") + ">Showing " + with_commas(page.first_row) + "\u2013" +
             with_commas(page.first_row + page.rows.size() - 1) + " of " + with_commas(page.matching) + " " +
             std::string(what) + "</span>";
  }
  if (page.page > 1) links += "<a" + id("previous") + " rel=\"prev\" href=\"" + page_query(base, request, page.page - 1) + "\">Previous page</a>";
  if (page.page < page.pages) links += "<a" + id("next") + " rel=\"next\" href=\"" + page_query(base, request, page.page + 1) + "\">Next page</a>";
  if (page.pages > 1) links += "<span>Page " + with_commas(page.page) + " of " + with_commas(page.pages) + "</span>";
  return links + "</nav>\n";
}

}  // namespace pages
