#pragma once
// The rows of a board as a world source writes them: 23 rows of 59 columns
// (shorter rows and missing ones filled with blanks), each ended by '|'.
#include <string>
#include <vector>

namespace qor::test {

inline std::string board(const std::vector<std::string>& rows) {
  std::string s;
  for (size_t r = 0; r < 23; ++r) {
    std::string row = r < rows.size() ? rows[r] : "";
    row.resize(59, ' ');
    s += row + "|\n";
  }
  return s;
}

}  // namespace qor::test
