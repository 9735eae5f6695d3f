#pragma once
// A small real-mode processor: the part of the 8086 that the game's
// machine-code routines need, over 1 MB of memory with segments and the
// interrupt vector table at 0000:0000.
//
// An interrupt handler is either code in memory or a resident handler of
// ours in C++. A resident handler has an entry in the BIOS segment holding
// the host call F1 n followed by IRET (CF); the vector table points there.
// The host call hands the registers to the C++ handler, with FLAGS as the
// interrupted code had them (the defined bits only), and writes the handler's FLAGS back into the
// interrupt's frame, so the IRET returns every register as the handler left
// it.
//
// An opcode the processor does not know calls the fault hook, which ends the
// program; it never goes on with undefined state.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/catches.h"
#include "console/register_block.h"

namespace qor {

// A resident interrupt handler: sees the registers and may change them.
using InterruptHandler = std::function<void(RegisterBlock&)>;

namespace flag {
inline constexpr uint16_t kCarry = 0x0001, kAlways = 0x0002, kParity = 0x0004, kAux = 0x0010,
                          kZero = 0x0040, kSign = 0x0080, kTrap = 0x0100, kInterrupt = 0x0200,
                          kDirection = 0x0400, kOverflow = 0x0800;
// The bits FLAGS can hold; bit 1 always reads 1.
inline constexpr uint16_t kDefined = 0x0FD5;
}  // namespace flag

struct CpuRegisters {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, sp = 0, bp = 0, si = 0, di = 0;
  uint16_t es = 0, cs = 0, ss = 0, ds = 0;
  uint16_t ip = 0;
  uint16_t flags = flag::kAlways;
  bool operator==(const CpuRegisters&) const = default;
};

class Cpu8086 {
 public:
  static constexpr uint32_t kMemorySize = 1u << 20;
  // The BIOS segment: resident handler entries, the default handler (an
  // IRET) and the return address of far calls made from C++.
  static constexpr uint16_t kBiosSegment = 0xF000;
  static constexpr uint16_t kDefaultHandlerOffset = 0x0400;
  static constexpr uint16_t kReturnOffset = 0xFFF0;

  // `fault` is called for an opcode the processor does not know or a run
  // that does not come back; it must not return.
  explicit Cpu8086(std::function<void()> fault);

  CpuRegisters& regs() { return r_; }
  const CpuRegisters& regs() const { return r_; }

  // ---- memory ----
  static uint32_t linear(uint16_t segment, uint16_t offset) {
    return ((static_cast<uint32_t>(segment) << 4) + offset) & (kMemorySize - 1);
  }
  uint8_t read8(uint16_t segment, uint16_t offset) const { return mem_[linear(segment, offset)]; }
  uint16_t read16(uint16_t segment, uint16_t offset) const;
  void write8(uint16_t segment, uint16_t offset, uint8_t v) { mem_[linear(segment, offset)] = v; }
  void write16(uint16_t segment, uint16_t offset, uint16_t v);
  void writeBytes(uint16_t segment, uint16_t offset, const std::string& bytes);
  std::string readBytes(uint16_t segment, uint16_t offset, size_t count) const;
  // The zero-terminated string at segment:offset (at most `limit` bytes).
  std::string readString(uint16_t segment, uint16_t offset, size_t limit = 4096) const;

  // ---- interrupt vectors ----
  void setVector(int number, uint16_t segment, uint16_t offset);
  uint16_t vectorSegment(int number) const {
    return read16(0, static_cast<uint16_t>(number * 4 + 2));
  }
  uint16_t vectorOffset(int number) const { return read16(0, static_cast<uint16_t>(number * 4)); }
  // Installs (or, with an empty handler, removes) the resident handler of
  // vector `number` and points the vector at its entry.
  void setResidentHandler(int number, InterruptHandler handler);

  // ---- running code ----
  // A far call to segment:offset from C++: runs until the code returns with
  // a far return. Registers are as the code leaves them.
  void farCall(uint16_t segment, uint16_t offset);
  // Performs software interrupt `number` as INT n would, from C++.
  void interrupt(uint8_t number);

  // The most instructions one entry from C++ may run before the fault hook
  // is called: code that never returns ends.
  static constexpr uint64_t kDefaultStepLimit = 50'000'000;
  void setStepLimit(uint64_t steps) { stepLimit_ = steps; }
  // Instructions executed so far (for tests and benchmarks).
  uint64_t steps() const { return steps_; }

 private:
  // Enters code from C++ (`enter` sets up the stack and CS:IP) and runs it
  // until it returns to the BIOS return point.
  QOR_CATCHES void runFromCpp(const std::function<void()>& enter);
  void runUntilReturn();
  void step();
  [[noreturn]] void fail();

  uint8_t fetch8();
  uint16_t fetch16();
  void push(uint16_t v);
  uint16_t pop();
  void enterInterrupt(uint8_t number);
  void hostCall(uint8_t number);

  // ModRM operand decoding.
  struct Operand {
    bool isRegister = false;
    int reg = 0;  // register number when isRegister
    uint16_t segment = 0, offset = 0;
  };
  Operand decodeModRm(uint8_t modrm);
  uint16_t readOperand16(const Operand& op);
  void writeOperand16(const Operand& op, uint16_t v);
  uint8_t readOperand8(const Operand& op);
  void writeOperand8(const Operand& op, uint8_t v);
  uint16_t& reg16(int n);
  uint8_t reg8(int n);
  void setReg8(int n, uint8_t v);
  uint16_t& sreg(int n);
  void setFlags(uint16_t v) {
    r_.flags = static_cast<uint16_t>((v & flag::kDefined) | flag::kAlways);
  }

  // Zeroed by calloc, which gets fresh pages that are zero already: the
  // megabyte is not written through at start, only the pages the program
  // touches are ever mapped.
  struct FreeMemory {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], FreeMemory> mem_;
  CpuRegisters r_;
  std::array<InterruptHandler, 256> resident_{};
  std::function<void()> fault_;
  int segmentOverride_ = -1;  // the prefix of the current instruction, or -1
  uint64_t steps_ = 0;
  uint64_t stepLimit_ = kDefaultStepLimit;
};

}  // namespace qor
