#pragma once
// Where two end-of-run dumps differ, for the tests: the program's own
// comparison (a replay checks its end with it too).
#include "frontend/media/dump_diff.h"

namespace qor::test {

using qor::firstCellDifference;
using qor::firstFieldDifference;

}  // namespace qor::test
