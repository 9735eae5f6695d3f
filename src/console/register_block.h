#pragma once
#include <cstdint>

namespace qor {

// Ten 16-bit registers, in this order, for the block-based software
// interrupt service.
struct RegisterBlock {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, flags = 0, ds = 0, es = 0;
  bool operator==(const RegisterBlock&) const = default;
};

}  // namespace qor
