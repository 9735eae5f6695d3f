#pragma once
// Where two end-of-run dumps differ, said the way a person looks for it.
#include <string>

namespace qor {

// The first cell at which two .cells dumps differ ("row 11, column 74:
// '2' (code 32h, attribute 1Eh) here, '0' (code 30h, attribute 1Eh)
// expected"; `expected` names the second), or empty when they are the same.
std::string firstCellDifference(const std::string& cells, const std::string& expected,
                                const std::string& what = "expected");
// The first field at which two state dumps differ ("field score: 20 here,
// 10 expected"), or empty when they are the same.
std::string firstFieldDifference(const std::string& json, const std::string& expected,
                                 const std::string& what = "expected");

}  // namespace qor
