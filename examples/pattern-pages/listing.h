// One page of a long list, as the groups page and a group's page show theirs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pages.h"

namespace pages {

inline constexpr std::uint64_t rows_per_page = 100;

// The rows of one page, and where they stand among those that match.
struct ListPage {
  std::vector<std::string_view> rows;
  std::uint64_t matching = 0;   // names that hold the search
  std::uint64_t first_row = 0;  // the number of the page's first row among them, from 1 (0: none)
  std::uint64_t page = 1;       // the page shown (the last one when the request asked beyond it)
  std::uint64_t pages = 1;
};

// True when `sort` is one of the orders a list can be shown in.
[[nodiscard]] bool known_order(std::string_view sort);

// The page `request` asks for of `names` (in the list's order): linear in the names, and only
// the page's own rows sorted.
[[nodiscard]] ListPage list_page(const std::vector<std::string_view>& names, const ListRequest& request);

// The search form and the order's choice, for finding `what` ("groups"); a group's page keeps its group.
[[nodiscard]] std::string list_controls(std::string_view what, std::string_view hidden_group,
                                        const ListRequest& request);

// Which rows are shown and the links to the page before and after; `base` is the query before
// the list's own fields ("group=g1", or ""); the `first` of a page's two sets carries the ids.
[[nodiscard]] std::string page_links(std::string_view base, const ListRequest& request, const ListPage& page,
                                     std::string_view what, bool first);

}  // namespace pages
