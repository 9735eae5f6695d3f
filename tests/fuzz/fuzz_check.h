#pragma once
// What every fuzz target does with a property that does not hold: say which
// and abort, so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

namespace qor::fuzz {

inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

}  // namespace qor::fuzz
