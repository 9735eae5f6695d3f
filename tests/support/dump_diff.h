#pragma once
// Where two end-of-run dumps differ, said the way a person looks for it.
#include <string>

namespace qor::test {

// The first cell at which two .cells dumps differ ("row 11, column 74:
// 20 1F here, 9F 19 expected"), or empty when they are the same.
std::string firstCellDifference(const std::string& cells, const std::string& expected);
// The first field at which two state dumps differ ("score: 20 here, 10
// expected"), or empty when they are the same.
std::string firstFieldDifference(const std::string& json, const std::string& expected);

}  // namespace qor::test
