#pragma once
#include <string>

#include "frontend/app/options.h"

namespace qor {

// One run of the program with parsed options: builds the host, plays, writes
// the dumps, restores the host. Returns the exit status; problems before the
// game starts (a bad key script, say) are one line on standard error and 2.
int runProgram(const Options& options);

}  // namespace qor
