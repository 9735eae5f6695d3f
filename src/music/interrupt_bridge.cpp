#include "music/interrupt_bridge.h"

#include <cstdio>

#include "console/console.h"

namespace qor {

std::string wordBytes(uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string interruptStub(uint8_t vector, const BridgeValues& v, uint16_t bufferSegment,
                          uint16_t bufferOffset) {
  const auto slot = [&](int k) { return wordBytes(static_cast<uint16_t>(bufferOffset + 2 * k)); };
  const auto b = [](std::initializer_list<int> bytes) {
    std::string s;
    for (int x : bytes) s += static_cast<char>(x);
    return s;
  };
  std::string s;
  s += b({0x9C, 0x50, 0x53, 0x51, 0x52, 0x57, 0x56, 0x55, 0x1E, 0x06});  // save everything
  s += b({0xB4, v.flags & 0xFF, 0x9E});                                  // SF ZF AF PF CF
  if (v.ds != 0) s += b({0xB8}) + wordBytes(v.ds) + b({0x8E, 0xD8});     // DS := ds
  if (v.es != 0) s += b({0xB8}) + wordBytes(v.es) + b({0x8E, 0xC0});     // ES := es
  s += b({0xB8}) + wordBytes(v.ax);
  s += b({0xBB}) + wordBytes(v.bx);
  s += b({0xB9}) + wordBytes(v.cx);
  s += b({0xBA}) + wordBytes(v.dx);
  s += b({0xBF}) + wordBytes(v.di);
  s += b({0xBE}) + wordBytes(v.si);
  s += b({0xBD}) + wordBytes(v.bp);
  s += b({0xCD, vector});  // INT n
  s += b({0x1E});          // push DS
  // MOV CS:[held], AX, then DS := the buffer's segment through AX.
  s += b({0x2E, 0xA3}) + wordBytes(kHeldAxOffset);
  s += b({0xB8}) + wordBytes(bufferSegment) + b({0x8E, 0xD8});
  s += b({0x8F, 0x06}) + slot(8);        // pop DS into slot 8
  s += b({0x8C, 0x06}) + slot(9);        // slot 9 := ES
  s += b({0x9F, 0x88, 0x26}) + slot(0);  // flags' low byte
  s += b({0x89, 0x2E}) + slot(7);
  s += b({0x89, 0x36}) + slot(6);
  s += b({0x89, 0x3E}) + slot(5);
  s += b({0x89, 0x16}) + slot(4);
  s += b({0x89, 0x0E}) + slot(3);
  s += b({0x89, 0x1E}) + slot(2);
  // MOV AX, CS:[held]; MOV [slot 1], AX.
  s += b({0x2E, 0xA1}) + wordBytes(kHeldAxOffset);
  s += b({0xA3}) + slot(1);
  s += b({0x07, 0x1F, 0x5D, 0x5E, 0x5F, 0x5A, 0x59, 0x5B, 0x58, 0x9D});  // restore everything
  s += b({0xCB});                                                        // far return
  return s;
}

std::string callInterrupt(Console& console, int vector, const BridgeValues& values) {
  if (vector < 0 || vector > 255) console.fatalError(5);
  Cpu8086& cpu = console.cpu();

  // A new buffer, all slots 0, in a segment of its own, and a new stub in
  // the data segment; both stay in place until the stub has returned.
  const uint16_t bufferSegment = console.allocateFar(20);
  constexpr uint16_t kBufferOffset = 0;
  for (int k = 0; k < 10; ++k)
    cpu.write16(bufferSegment, static_cast<uint16_t>(kBufferOffset + 2 * k), 0);
  const std::string stub =
      interruptStub(static_cast<uint8_t>(vector), values, bufferSegment, kBufferOffset);
  const uint16_t stubOffset = console.allocateString(static_cast<uint32_t>(stub.size()));
  cpu.writeBytes(kDataSegment, stubOffset, stub);

  struct Release {
    Console& c;
    uint16_t seg, off;
    ~Release() {
      c.releaseString(off);
      c.releaseFar(seg);
    }
  } release{console, bufferSegment, stubOffset};

  cpu.farCall(kDataSegment, stubOffset);

  char text[8];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(vector));
  std::string answer = text;
  for (int k = 0; k < 10; ++k) {
    std::snprintf(text, sizeof text, ",%04X",
                  static_cast<unsigned>(
                      cpu.read16(bufferSegment, static_cast<uint16_t>(kBufferOffset + 2 * k))));
    answer += text;
  }
  return answer;
}

}  // namespace qor
