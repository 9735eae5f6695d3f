#pragma once
#include <cmath>

namespace qor {

// A real used as an index, row, column, colour or character code is rounded
// to the nearest integer, halves to even.
inline long roundHalfEven(double v) {
  if (!std::isfinite(v)) return v > 0 ? 2147483647L : -2147483647L;
  if (v > 2147483647.0) return 2147483647L;
  if (v < -2147483647.0) return -2147483647L;
  return static_cast<long>(std::nearbyint(v));  // default mode: to nearest, ties to even
}

}  // namespace qor
