// Any bytes as machine code for the real-mode processor, entered with a far
// call: it returns, or ends with the fault (an opcode it does not know, or
// too many steps); it never runs on for ever.
#include <cstdint>
#include <cstring>
#include <string>

#include "console/cpu8086.h"
#include "fuzz_check.h"

using namespace qor;
using qor::fuzz::require;

namespace {

struct Fault {};

constexpr uint64_t kSteps = 200'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  Cpu8086 cpu([] { throw Fault{}; });
  cpu.setStepLimit(kSteps);
  // The first 16 bytes: the registers the code starts with.
  CpuRegisters& r = cpu.regs();
  uint16_t v[8];
  std::memcpy(v, data, 16);
  r.ax = v[0];
  r.bx = v[1];
  r.cx = v[2];
  r.dx = v[3];
  r.si = v[4];
  r.di = v[5];
  r.bp = v[6];
  r.ds = r.es = 0x2000;
  r.ss = 0x3000;
  r.sp = 0xFFFE;
  r.flags = static_cast<uint16_t>((v[7] & flag::kDefined) | flag::kAlways);
  // A resident handler for INT 21h, as the console's are.
  long handled = 0;
  cpu.setResidentHandler(0x21, [&](RegisterBlock& b) {
    ++handled;
    b.ax = static_cast<uint16_t>(b.ax + 1);
  });
  cpu.writeBytes(0x1000, 0, std::string(reinterpret_cast<const char*>(data) + 16, size - 16));
  const uint64_t before = cpu.steps();
  try {
    cpu.farCall(0x1000, 0);
  } catch (const Fault&) {
  }
  require(cpu.steps() - before <= kSteps + 1, "the run stops at its step bound");
  return 0;
}
