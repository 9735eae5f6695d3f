/*
 * Interprets a small part of the 8086 instruction set over its own block of memory: moves, stack,
 * calls, returns, interrupts and flag changes, but no arithmetic or conditional jumps. C++ code
 * enters through farCall or interrupt; both plant a fixed return address, and runUntilReturn then
 * steps until CS:IP arrives there. Interrupts go through the vector table in segment 0, as on the
 * real machine. A vector claimed by a C++ handler leads to a three-byte stub in emulated memory,
 * whose F1 opcode makes step call hostCall, which lends the registers to the handler. An
 * instruction outside the set, or a run past the step limit, ends in fail.
 */
#include "console/cpu8086.h"

#include <new>
#include <stdexcept>

namespace qor {

namespace {

// Where the resident handler of vector n has its entry: F1 n CF.
constexpr uint16_t entryOffset(int number) { return static_cast<uint16_t>(number * 4); }

// The values are the processor's own numbering of segment registers, so the register field of
// opcodes 8C and 8E, and two bits of a prefix byte, can be used as a Seg directly.
enum Seg { kEs = 0, kCs = 1, kSs = 2, kDs = 3 };

}  // namespace

// Memory starts zeroed and all 256 vectors share one IRET, so an interrupt nobody has claimed
// simply returns.
Cpu8086::Cpu8086(std::function<void()> fault)
    : mem_(static_cast<uint8_t*>(std::calloc(kMemorySize, 1))), fault_(std::move(fault)) {
  if (!mem_) throw std::bad_alloc();
  write8(kBiosSegment, kDefaultHandlerOffset, 0xCF);  // IRET
  for (int n = 0; n < 256; ++n) setVector(n, kBiosSegment, kDefaultHandlerOffset);
}

// Low byte first. The offset wraps inside the segment: a word at offset FFFF takes its high byte
// from offset 0 of the same segment.
uint16_t Cpu8086::read16(uint16_t segment, uint16_t offset) const {
  return static_cast<uint16_t>(read8(segment, offset) |
                               (read8(segment, static_cast<uint16_t>(offset + 1)) << 8));
}

void Cpu8086::write16(uint16_t segment, uint16_t offset, uint16_t v) {
  write8(segment, offset, static_cast<uint8_t>(v & 0xFF));
  write8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(v >> 8));
}

// Offsets wrap at 64K, so bytes running past the end of the segment land at its start.
void Cpu8086::writeBytes(uint16_t segment, uint16_t offset, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    write8(segment, static_cast<uint16_t>(offset + i), static_cast<uint8_t>(bytes[i]));
}

std::string Cpu8086::readBytes(uint16_t segment, uint16_t offset, size_t count) const {
  std::string out(count, '\0');
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<char>(read8(segment, static_cast<uint16_t>(offset + i)));
  return out;
}

// Stops before the first zero byte, which is not part of the result, or after `limit` bytes when
// no zero turns up.
std::string Cpu8086::readString(uint16_t segment, uint16_t offset, size_t limit) const {
  std::string out;
  for (size_t i = 0; i < limit; ++i) {
    const uint8_t b = read8(segment, static_cast<uint16_t>(offset + i));
    if (b == 0) break;
    out += static_cast<char>(b);
  }
  return out;
}

// An entry is four bytes, offset word before segment word: vector 21h has its offset at 0000:0084
// and its segment at 0000:0086. The number is not checked here.
void Cpu8086::setVector(int number, uint16_t segment, uint16_t offset) {
  write16(0, static_cast<uint16_t>(number * 4), offset);
  write16(0, static_cast<uint16_t>(number * 4 + 2), segment);
}

// Numbers outside 0 to 255 are ignored. For 21h the stub F1 21 CF is written at offset 84h and the
// vector is pointed at it. Removing a handler only resets the vector; the stub's bytes stay, so
// code that kept the old address can still call it, and hostCall then finds nothing to run.
void Cpu8086::setResidentHandler(int number, InterruptHandler handler) {
  if (number < 0 || number > 255) return;
  const auto n = static_cast<size_t>(number);
  resident_[n] = std::move(handler);
  if (resident_[n]) {
    const uint16_t at = entryOffset(number);
    write8(kBiosSegment, at, 0xF1);
    write8(kBiosSegment, static_cast<uint16_t>(at + 1), static_cast<uint8_t>(number));
    write8(kBiosSegment, static_cast<uint16_t>(at + 2), 0xCF);
    setVector(number, kBiosSegment, at);
  } else {
    setVector(number, kBiosSegment, kDefaultHandlerOffset);
  }
}

// ---------------------------------------------------------------- running

void Cpu8086::fail() {
  if (fault_) fault_();
  // The hook must not return; if it does, nothing runs on.
  throw std::logic_error("processor fault");
}

// Both entries from C++ keep the caller's CS:IP (a resident handler may call
// in again while the code that interrupted it waits), and put every register
// back when the run is left by an exception (the program ending).
void Cpu8086::farCall(uint16_t segment, uint16_t offset) {
  // Same order as a far CALL, CS and then IP, so the routine's own RETF lands on the address that
  // ends the run.
  runFromCpp([&] {
    push(kBiosSegment);
    push(kReturnOffset);
    r_.cs = segment;
    r_.ip = offset;
  });
}

void Cpu8086::interrupt(uint8_t number) {
  runFromCpp([&] {
    // CS:IP must be set before enterInterrupt, which pushes them as the address the handler's IRET
    // goes back to.
    r_.cs = kBiosSegment;
    r_.ip = kReturnOffset;
    enterInterrupt(number);
  });
}

// After a normal return only CS and IP are put back; the other registers and the flags stay as the
// code left them, since they carry its results.
void Cpu8086::runFromCpp(const std::function<void()>& enter) {
  const CpuRegisters saved = r_;
  try {
    enter();
    runUntilReturn();
  } catch (...) {
    r_ = saved;
    throw;
  }
  r_.cs = saved.cs;
  r_.ip = saved.ip;
}

void Cpu8086::runUntilReturn() {
  // steps_ keeps counting across runs, so the limit is taken relative to its value now. Steps of a
  // run nested in a handler also count towards the outer run's limit.
  const uint64_t limit = steps_ + stepLimit_;
  while (!(r_.cs == kBiosSegment && r_.ip == kReturnOffset)) {
    if (steps_ >= limit) fail();
    step();
  }
}

uint8_t Cpu8086::fetch8() {
  const uint8_t b = read8(r_.cs, r_.ip);
  ++r_.ip;
  return b;
}

uint16_t Cpu8086::fetch16() {
  const uint16_t lo = fetch8();
  return static_cast<uint16_t>(lo | (fetch8() << 8));
}

// SP moves first, so it points at the word pushed last. From 0 it wraps to FFFE.
void Cpu8086::push(uint16_t v) {
  r_.sp = static_cast<uint16_t>(r_.sp - 2);
  write16(r_.ss, r_.sp, v);
}

uint16_t Cpu8086::pop() {
  const uint16_t v = read16(r_.ss, r_.sp);
  r_.sp = static_cast<uint16_t>(r_.sp + 2);
  return v;
}

// FLAGS are pushed before the interrupt and trap bits are cleared, so the IRET brings back the
// caller's settings.
void Cpu8086::enterInterrupt(uint8_t number) {
  push(r_.flags);
  r_.flags = static_cast<uint16_t>(r_.flags & ~(flag::kInterrupt | flag::kTrap));
  push(r_.cs);
  push(r_.ip);
  r_.ip = vectorOffset(number);
  r_.cs = vectorSegment(number);
}

void Cpu8086::hostCall(uint8_t number) {
  const auto& handler = resident_[number];
  if (!handler) return;  // removed: the IRET after the call returns at once
  // The interrupt's frame: IP, CS, FLAGS of the interrupted code.
  const uint16_t frameFlags = static_cast<uint16_t>(r_.sp + 4);
  // The handler works on a copy. CS, IP, SS and SP are not passed through it, as the interrupt
  // frame on the stack still depends on them.
  RegisterBlock b;
  b.ax = r_.ax;
  b.bx = r_.bx;
  b.cx = r_.cx;
  b.dx = r_.dx;
  b.bp = r_.bp;
  b.si = r_.si;
  b.di = r_.di;
  // The handler sees the flags that carry meaning; bit 1, always 1, is
  // put back when they return.
  b.flags = static_cast<uint16_t>(read16(r_.ss, frameFlags) & flag::kDefined);
  b.ds = r_.ds;
  b.es = r_.es;
  handler(b);
  r_.ax = b.ax;
  r_.bx = b.bx;
  r_.cx = b.cx;
  r_.dx = b.dx;
  r_.bp = b.bp;
  r_.si = b.si;
  r_.di = b.di;
  r_.ds = b.ds;
  r_.es = b.es;
  // The flags go into the stacked frame, not into r_.flags, because the IRET that follows in the
  // stub pops them from there. This is how a carry set by the handler reaches the interrupted
  // code.
  write16(r_.ss, frameFlags, static_cast<uint16_t>((b.flags & flag::kDefined) | flag::kAlways));
}

// ---------------------------------------------------------------- operands

uint16_t& Cpu8086::reg16(int n) {
  // The order is that of the instruction encoding: AX, CX, DX, BX, not alphabetical. The result is
  // a reference, so callers can assign through it.
  switch (n & 7) {
    case 0:
      return r_.ax;
    case 1:
      return r_.cx;
    case 2:
      return r_.dx;
    case 3:
      return r_.bx;
    case 4:
      return r_.sp;
    case 5:
      return r_.bp;
    case 6:
      return r_.si;
    default:
      return r_.di;
  }
}

// AL CL DL BL AH CH DH BH
uint8_t Cpu8086::reg8(int n) {
  // The low two bits pick the word register and bit 2 its high half: n = 5 gives CX, high byte, so
  // CH.
  const uint16_t v = reg16(n & 3);
  return static_cast<uint8_t>(n & 4 ? v >> 8 : v & 0xFF);
}

void Cpu8086::setReg8(int n, uint8_t v) {
  uint16_t& r = reg16(n & 3);
  r = n & 4 ? static_cast<uint16_t>((r & 0x00FF) | (v << 8))
            : static_cast<uint16_t>((r & 0xFF00) | v);
}

uint16_t& Cpu8086::sreg(int n) {
  switch (n) {
    case kEs:
      return r_.es;
    case kCs:
      return r_.cs;
    case kSs:
      return r_.ss;
    default:
      return r_.ds;
  }
}

// Fetches any displacement bytes as it goes, so it must run exactly once per instruction, right
// after the ModRM byte. Example: 46 FE has mod 1 and rm 6, which gives SS:[BP-2].
Cpu8086::Operand Cpu8086::decodeModRm(uint8_t modrm) {
  Operand op;
  const int mod = modrm >> 6, rm = modrm & 7;
  if (mod == 3) {
    op.isRegister = true;
    op.reg = rm;
    return op;
  }
  uint16_t ea = 0;
  int seg = kDs;
  switch (rm) {
    case 0:
      ea = static_cast<uint16_t>(r_.bx + r_.si);
      break;
    case 1:
      ea = static_cast<uint16_t>(r_.bx + r_.di);
      break;
    case 2:
      ea = static_cast<uint16_t>(r_.bp + r_.si);
      seg = kSs;
      break;
    case 3:
      ea = static_cast<uint16_t>(r_.bp + r_.di);
      seg = kSs;
      break;
    case 4:
      ea = r_.si;
      break;
    case 5:
      ea = r_.di;
      break;
    case 6:
      // With mod 0 this slot means a plain 16-bit address in DS, not [BP].
      if (mod == 0)
        ea = fetch16();
      else {
        ea = r_.bp;
        seg = kSs;
      }
      break;
    default:
      ea = r_.bx;
      break;
  }
  // A one-byte displacement is signed (FE is -2). A two-byte one needs no sign extension, as the
  // sum wraps at 64K.
  if (mod == 1) ea = static_cast<uint16_t>(ea + static_cast<int8_t>(fetch8()));
  if (mod == 2) ea = static_cast<uint16_t>(ea + fetch16());
  // A prefix also replaces the SS default of the BP forms.
  if (segmentOverride_ >= 0) seg = segmentOverride_;
  op.segment = sreg(seg);
  op.offset = ea;
  return op;
}

uint16_t Cpu8086::readOperand16(const Operand& op) {
  return op.isRegister ? reg16(op.reg) : read16(op.segment, op.offset);
}

void Cpu8086::writeOperand16(const Operand& op, uint16_t v) {
  if (op.isRegister)
    reg16(op.reg) = v;
  else
    write16(op.segment, op.offset, v);
}

uint8_t Cpu8086::readOperand8(const Operand& op) {
  return op.isRegister ? reg8(op.reg) : read8(op.segment, op.offset);
}

void Cpu8086::writeOperand8(const Operand& op, uint8_t v) {
  if (op.isRegister)
    setReg8(op.reg, v);
  else
    write8(op.segment, op.offset, v);
}

// ---------------------------------------------------------------- decoding

void Cpu8086::step() {
  // Prefixes and the instruction they belong to count as one step.
  ++steps_;
  segmentOverride_ = -1;
  uint8_t op = fetch8();
  // Segment prefixes: 26 ES:, 2E CS:, 36 SS:, 3E DS:
  while (op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E) {
    // Bits 3 and 4 of the prefix are the Seg number: 2E gives 1, CS. With several prefixes the
    // last one wins.
    segmentOverride_ = (op >> 3) & 3;
    op = fetch8();
  }
  // For the A0 to A3 moves, which carry a bare address and no ModRM byte.
  const auto dataSeg = [&] { return sreg(segmentOverride_ >= 0 ? segmentOverride_ : kDs); };

  switch (op) {
    // PUSH/POP of segment registers (POP CS, 0F, is not an instruction here).
    case 0x06:
      push(r_.es);
      return;
    case 0x07:
      r_.es = pop();
      return;
    case 0x0E:
      push(r_.cs);
      return;
    case 0x16:
      push(r_.ss);
      return;
    case 0x17:
      r_.ss = pop();
      return;
    case 0x1E:
      push(r_.ds);
      return;
    case 0x1F:
      r_.ds = pop();
      return;

    case 0x88: {
      const uint8_t m = fetch8();
      const Operand o = decodeModRm(m);
      writeOperand8(o, reg8((m >> 3) & 7));
      return;
    }
    case 0x89: {
      const uint8_t m = fetch8();
      const Operand o = decodeModRm(m);
      writeOperand16(o, reg16((m >> 3) & 7));
      return;
    }
    case 0x8A: {
      const uint8_t m = fetch8();
      const Operand o = decodeModRm(m);
      setReg8((m >> 3) & 7, readOperand8(o));
      return;
    }
    case 0x8B: {
      const uint8_t m = fetch8();
      const Operand o = decodeModRm(m);
      reg16((m >> 3) & 7) = readOperand16(o);
      return;
    }
    case 0x8C: {
      const uint8_t m = fetch8();
      // The field has three bits but there are only four segment registers, so 4 to 7 are
      // rejected.
      if (((m >> 3) & 7) > 3) fail();
      const Operand o = decodeModRm(m);
      writeOperand16(o, sreg((m >> 3) & 3));
      return;
    }
    case 0x8E: {
      const uint8_t m = fetch8();
      const int s = (m >> 3) & 7;
      if (s > 3 || s == kCs) fail();  // MOV CS is not allowed
      const Operand o = decodeModRm(m);
      sreg(s) = readOperand16(o);
      return;
    }
    case 0x8F: {
      const uint8_t m = fetch8();
      if (((m >> 3) & 7) != 0) fail();
      // The address is formed with SP as it is after the pop.
      const uint16_t v = pop();
      const Operand o = decodeModRm(m);
      writeOperand16(o, v);
      return;
    }

    case 0x90:
      return;  // NOP

    case 0x9A: {  // CALL far ptr16:16
      // The offset word comes first in the code. Both are fetched before the pushes, so the
      // stacked IP points past the whole instruction.
      const uint16_t off = fetch16(), seg = fetch16();
      push(r_.cs);
      push(r_.ip);
      r_.cs = seg;
      r_.ip = off;
      return;
    }
    case 0x9C:
      push(r_.flags);
      return;
    case 0x9D:
      setFlags(pop());
      return;
    case 0x9E:  // SAHF: SF ZF AF PF CF from AH
      r_.flags = static_cast<uint16_t>((r_.flags & 0xFF00) | ((r_.ax >> 8) & 0xD5) | flag::kAlways);
      return;
    case 0x9F:  // LAHF: AH := SF ZF 0 AF 0 PF 1 CF
      r_.ax = static_cast<uint16_t>((r_.ax & 0x00FF) | (((r_.flags & 0xD5) | flag::kAlways) << 8));
      return;

    case 0xA0: {
      const uint16_t a = fetch16();
      setReg8(0, read8(dataSeg(), a));
      return;
    }
    case 0xA1: {
      const uint16_t a = fetch16();
      r_.ax = read16(dataSeg(), a);
      return;
    }
    case 0xA2: {
      const uint16_t a = fetch16();
      write8(dataSeg(), a, reg8(0));
      return;
    }
    case 0xA3: {
      const uint16_t a = fetch16();
      write16(dataSeg(), a, r_.ax);
      return;
    }

    case 0xC2: {
      const uint16_t n = fetch16();
      r_.ip = pop();
      // Drops the caller's arguments after the return address is off the stack: RET 4 raises SP by
      // 6 in all.
      r_.sp = static_cast<uint16_t>(r_.sp + n);
      return;
    }
    case 0xC3:
      r_.ip = pop();
      return;
    case 0xCA: {
      const uint16_t n = fetch16();
      r_.ip = pop();
      r_.cs = pop();
      r_.sp = static_cast<uint16_t>(r_.sp + n);
      return;
    }
    case 0xCB:
      r_.ip = pop();
      r_.cs = pop();
      return;
    case 0xCC:
      enterInterrupt(3);
      return;
    case 0xCD:
      enterInterrupt(fetch8());
      return;
    case 0xCF:
      // Pops in the reverse of the order enterInterrupt pushed: IP, CS, FLAGS.
      r_.ip = pop();
      r_.cs = pop();
      setFlags(pop());
      return;

    case 0xE8: {
      const uint16_t d = fetch16();
      push(r_.ip);
      // The distance counts from the next instruction and wraps, so an unsigned sum also reaches
      // backwards: FFFD is -3, the start of this CALL.
      r_.ip = static_cast<uint16_t>(r_.ip + d);
      return;
    }
    case 0xEA: {
      // The offset waits in a local, because changing IP now would make the segment word be
      // fetched from the wrong place.
      const uint16_t off = fetch16();
      r_.cs = fetch16();
      r_.ip = off;
      return;
    }
    case 0xEB: {
      // Signed, -128 to 127 from the next instruction. EB FE jumps to itself and runs until the
      // step limit ends it.
      const auto d = static_cast<int8_t>(fetch8());
      r_.ip = static_cast<uint16_t>(r_.ip + d);
      return;
    }

    case 0xF1:
      // The number is fetched first, which leaves IP on the stub's IRET, ready for when the
      // handler is done.
      hostCall(fetch8());
      return;  // host call into a resident handler
    case 0xF5:
      r_.flags ^= flag::kCarry;
      return;
    case 0xF8:
      r_.flags &= static_cast<uint16_t>(~flag::kCarry);
      return;
    case 0xF9:
      r_.flags |= flag::kCarry;
      return;
    case 0xFA:
      r_.flags &= static_cast<uint16_t>(~flag::kInterrupt);
      return;
    case 0xFB:
      r_.flags |= flag::kInterrupt;
      return;
    case 0xFC:
      r_.flags &= static_cast<uint16_t>(~flag::kDirection);
      return;
    case 0xFD:
      r_.flags |= flag::kDirection;
      return;
    default:
      break;
  }

  if (op >= 0x50 && op <= 0x57) {
    // PUSH r16; PUSH SP stores SP as it is after the decrement, as the 8086 does.
    r_.sp = static_cast<uint16_t>(r_.sp - 2);
    write16(r_.ss, r_.sp, reg16(op & 7));
    return;
  }
  if (op >= 0x58 && op <= 0x5F) {
    // Popping into a local first matters for POP SP: the popped value must replace the incremented
    // SP.
    const uint16_t v = pop();
    reg16(op & 7) = v;
    return;
  }
  if (op >= 0x91 && op <= 0x97) {  // XCHG AX, r16
    std::swap(r_.ax, reg16(op & 7));
    return;
  }
  if (op >= 0xB0 && op <= 0xB7) {
    setReg8(op & 7, fetch8());
    return;
  }
  if (op >= 0xB8 && op <= 0xBF) {
    reg16(op & 7) = fetch16();
    return;
  }
  fail();
}

}  // namespace qor
