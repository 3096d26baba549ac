// One page of a long list: the rows whose name holds the search, in the asked order, at most
// rows_per_page of them; the search form, the order's choice and the links to the other pages.
#include "listing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// The first 8 bytes of `name`, ASCII capitals as small letters, as one big-endian number: names
// compare as their prefixes do, wherever those differ.
std::uint64_t folded_prefix(std::string_view name) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, name.data(), std::min<std::size_t>(8, name.size()));
  std::uint64_t key = 0;
  for (const unsigned char byte : bytes) key = key << 8 | (static_cast<unsigned>(byte - 'A') < 26u ? byte + 32u : byte);
  return key;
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
  if (!request.search.empty())
    query += (query.empty() ? "" : "&") + std::string("q=") + example::link_value(request.search);
  if (request.sort != "name")
    query += (query.empty() ? "" : "&") + std::string("sort=") + example::link_value(request.sort);
  if (page != 1) query += (query.empty() ? "" : "&") + std::string("page=") + std::to_string(page);
  return example::html_escape("?" + query);
}

}  // namespace

bool known_order(std::string_view sort) {
  return std::any_of(std::begin(orders), std::end(orders), [&](const Order& order) { return order.value == sort; });
}

ListPage list_page(const std::vector<std::string_view>& names, const ListRequest& request) {
  ListPage page;
  if (request.search.empty()) {
    page.matching = names.size();
  } else {
    for (const std::string_view name : names) page.matching += holds(name, request.search);
  }
  page.pages = std::max<std::uint64_t>(1, (page.matching + rows_per_page - 1) / rows_per_page);
  page.page = std::min(std::max<std::uint64_t>(request.page, 1), page.pages);
  const std::uint64_t first = (page.page - 1) * rows_per_page;
  const std::uint64_t last = std::min(page.matching, first + rows_per_page);
  page.first_row = first < last ? first + 1 : 0;
  if (request.sort == "name" || request.sort == "-name") {
    const bool reverse = request.sort == "-name";
    // Each name with its first 8 bytes folded into one number, which settles nearly every
    // comparison; only the page's own rows are put in order, the others need only be on the
    // right side of them.
    struct Keyed {
      std::uint64_t key;
      std::uint32_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<std::size_t>(page.matching));
    for (std::uint32_t i = 0; i < names.size(); ++i) {
      const std::string_view name = names[i];
      if (!request.search.empty() && !holds(name, request.search)) continue;
      keyed.push_back({folded_prefix(name), i});
    }
    const auto compare = [&](const Keyed& a, const Keyed& b) {
      if (a.key != b.key) return reverse ? b.key < a.key : a.key < b.key;
      return reverse ? before_by_name(names[b.index], names[a.index]) : before_by_name(names[a.index], names[b.index]);
    };
    const auto at = [&](std::uint64_t i) { return keyed.begin() + static_cast<std::ptrdiff_t>(i); };
    if (first > 0) std::nth_element(keyed.begin(), at(first), keyed.end(), compare);
    std::partial_sort(at(first), at(last), keyed.end(), compare);
    for (std::uint64_t i = first; i < last; ++i) page.rows.push_back(names[keyed[static_cast<std::size_t>(i)].index]);
    return page;
  }
  // In the list's order, or backwards: the page's rows are the matching ones from `first` on.
  std::uint64_t seen = 0;
  const auto take = [&](std::string_view name) {
    if (!holds(name, request.search)) return;
    if (seen >= first && seen < last) page.rows.push_back(name);
    ++seen;
  };
  if (request.sort == "-added") {
    for (auto name = names.rbegin(); name != names.rend() && seen < last; ++name) take(*name);
  } else {
    for (auto name = names.begin(); name != names.end() && seen < last; ++name) take(*name);
  }
  return page;
}

std::string list_controls(std::string_view what, std::string_view hidden_group, const ListRequest& request) {
  std::string form = "<form class=\"find\" method=\"get\" action=\"?\" role=\"search\">\n";
  if (!hidden_group.empty())
    form += "<input type=\"hidden\" name=\"group\" value=\"" + example::html_escape(hidden_group) + "\">\n";
  form += "<label for=\"q\">Find " + std::string(what) +
          "</label> <input type=\"search\" id=\"q\" name=\"q\" value=\"" + example::html_escape(request.search) +
          "\">\n<label for=\"sort\">Order</label> <select id=\"sort\" name=\"sort\">";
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
  const auto id = [first](std::string_view name) {
    return first ? " id=\"" + std::string(name) + "\"" : std::string();
  };
  std::string links =
      "<nav class=\"pages\" aria-label=\"" + std::string(first ? "Pages" : "Pages, below the table") + "\">";
  if (page.matching == 0) {
    links += "<span" + id("shown") + ">No " + std::string(what) + " to show.</span>";
  } else {
    links += "<span" + id("shown") + ">Showing " + with_commas(page.first_row) + "\u2013" +
             with_commas(page.first_row + page.rows.size() - 1) + " of " + with_commas(page.matching) + " " +
             std::string(what) + "</span>";
  }
  if (page.page > 1)
    links += "<a" + id("previous") + " rel=\"prev\" href=\"" + page_query(base, request, page.page - 1) +
             "\">Previous page</a>";
  if (page.page < page.pages)
    links +=
        "<a" + id("next") + " rel=\"next\" href=\"" + page_query(base, request, page.page + 1) + "\">Next page</a>";
  if (page.pages > 1) links += "<span>Page " + with_commas(page.page) + " of " + with_commas(page.pages) + "</span>";
  return links + "</nav>\n";
}

}  // namespace pages
