#pragma once
// Software interrupts with a full register set: for each call a small
// machine-code routine is assembled, run as a far subroutine on the
// console's processor, and the registers the interrupt left are answered as
// text.
#include <cstdint>
#include <string>

#include "console/catches.h"

namespace qor {

class Console;

// The ten register values of a call, in the bridge's own order (not the
// RegisterBlock order).
struct BridgeValues {
  uint16_t flags = 0, ax = 0, bx = 0, cx = 0, dx = 0, di = 0, si = 0, bp = 0, ds = 0, es = 0;
};

// Where the stub keeps the AX the interrupt returned while DS points at the
// answer buffer: a word of the program's data segment, reached with a CS
// override (the stub runs with the data segment as its code segment).
inline constexpr uint16_t kHeldAxOffset = 0x0040;

// The two bytes of a 16-bit value, low byte first.
std::string wordBytes(uint16_t value);

// The machine code of one call whose answer buffer (ten words) lies at
// bufferSegment:bufferOffset.
std::string interruptStub(uint8_t vector, const BridgeValues& values, uint16_t bufferSegment,
                          uint16_t bufferOffset);

// Performs software interrupt `vector` with the values and answers the
// number in hex, then ",XXXX" for each of flags, ax, bx, cx, dx, di, si, bp,
// ds, es as the interrupt left them. A vector outside 0..255 ends the
// program with error 5.
QOR_CATCHES std::string callInterrupt(Console& console, int vector, const BridgeValues& values);

}  // namespace qor
