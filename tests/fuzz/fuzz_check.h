#pragma once
// What every fuzz target does with a property that does not hold: say which
// and abort, so libFuzzer keeps the input; and where a target that needs a
// real file keeps it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qor::fuzz {

inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// A file of the target's own: `name` in a folder made under /tmp on the
// first call.
inline std::string scratchPath(const char* name) {
  static const std::string dir = [] {
    char d[] = "/tmp/qor-fuzz-XXXXXX";
    require(::mkdtemp(d) != nullptr, "mkdtemp");
    return std::string(d);
  }();
  return dir + "/" + name;
}

}  // namespace qor::fuzz
