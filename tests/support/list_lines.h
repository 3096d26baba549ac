// Reading a list file back as its entries, checking that every line is whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zel::test {

// The entries of list-file bytes in order. Adds a test failure, naming `what`, when the bytes do
// not consist of whole CR LF lines only (an unended, torn or merged line).
std::vector<std::string> list_entries(std::string_view bytes, std::string_view what);

// The entries sorted, for lists whose order depends on which process came first.
std::vector<std::string> sorted_entries(std::string_view bytes, std::string_view what);

}  // namespace zel::test
