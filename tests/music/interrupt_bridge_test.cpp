// The interrupt bridge on the console's processor: the machine code it
// assembles, what the interrupt sees, what the answer shows, and that the
// caller's registers survive.
#include "music/interrupt_bridge.h"

#include <gtest/gtest.h>

#include "music/midi_client.h"
#include "shell/shell.h"
#include "support/screen_checks.h"

namespace qor {
namespace {

using test::HeadlessGame;
using test::hexBytes;

// The stub of a call with ds = es = 0 and the answer buffer at 2000:0000:
// every field as the table lays it out, with the held AX in the data
// segment's word 0040h.
std::string expectedStub(const std::string& f, const std::string& ax, const std::string& bx,
                         const std::string& dx) {
  return hexBytes(
      "9C 50 53 51 52 57 56 55 1E 06"
      "B4" +
      f +
      "9E"
      "B8" +
      ax + "BB" + bx + "B9 00 00 BA" + dx +
      "BF 00 00 BE 00 00 BD 00 00"
      "CD 81"
      "1E"
      "2E A3 40 00 B8 00 20 8E D8"
      "8F 06 10 00"
      "8C 06 12 00"
      "9F 88 26 00 00"
      "89 2E 0E 00 89 36 0C 00 89 3E 0A 00 89 16 08 00 89 0E 06 00 89 1E 04 00"
      "2E A1 40 00 A3 02 00"
      "07 1F 5D 5E 5F 5A 59 5B 58 9D"
      "CB");
}

TEST(InterruptBridge, WordBytesPutsTheLowByteFirst) {
  EXPECT_EQ(wordBytes(0x1234), std::string("\x34\x12", 2));
  EXPECT_EQ(wordBytes(0x0081), std::string("\x81\x00", 2));
}

// The three driver calls of the client, as they lie in memory when the
// interrupt runs: the return address of INT 81h sits 36 bytes into the stub.
TEST(InterruptBridge, ClientCallsRunTheTableStubByteForByte) {
  HeadlessGame g;
  Cpu8086& cpu = g->console.cpu();
  std::vector<std::string> seen;
  g->console.setInterruptHandler(0x81, [&](RegisterBlock&) {
    const CpuRegisters& r = cpu.regs();
    const uint16_t ip = cpu.read16(r.ss, r.sp),
                   cs = cpu.read16(r.ss, static_cast<uint16_t>(r.sp + 2));
    seen.push_back(cpu.readBytes(cs, static_cast<uint16_t>(ip - 36),
                                 expectedStub("00", "00 00", "00 05", "00 00").size()));
  });
  // The name "X.MID\0" takes 6 bytes at 1000:0100, the stub follows it.
  midiLoad(*g, "X");
  g->state.midiLoaded = -1;
  midiPlay(*g);
  midiStop(*g);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], expectedStub("00", "00 01", "00 05", "00 10"));
  EXPECT_EQ(seen[1], expectedStub("00", "00 00", "01 05", "00 00"));
  EXPECT_EQ(seen[2], expectedStub("00", "00 00", "02 05", "00 00"));
  EXPECT_EQ(interruptStub(0x81, {0, 0, 0x0501}, 0x2000, 0),
            expectedStub("00", "00 00", "01 05", "00 00"));
}

TEST(InterruptBridge, NonZeroSegmentsAreLoadedFirst) {
  const BridgeValues v{0x00C5, 1, 2, 3, 4, 5, 6, 7, 0x3344, 0x5566};
  const std::string stub = interruptStub(0x21, v, 0x2000, 0x0010);
  EXPECT_EQ(stub.substr(10, 13), hexBytes("B4 C5 9E B8 44 33 8E D8 B8 66 55 8E C0"));
  EXPECT_EQ(stub.substr(23, 23),
            hexBytes("B8 01 00 BB 02 00 B9 03 00 BA 04 00 BF 05 00 BE 06 00 BD 07 00 CD 21"));
  // The slots follow the buffer's offset: slot 8 at 0010h + 16.
  EXPECT_NE(stub.find(hexBytes("8F 06 20 00")), std::string::npos);

  HeadlessGame g;
  RegisterBlock in;
  g->console.setInterruptHandler(0x21, [&](RegisterBlock& r) {
    in = r;
    r.ds = 0x7777;
    r.es = 0x8888;
  });
  const std::string answer = callInterrupt(g->console, 0x21, v);
  EXPECT_EQ(in.ax, 1);
  EXPECT_EQ(in.bx, 2);
  EXPECT_EQ(in.cx, 3);
  EXPECT_EQ(in.dx, 4);
  EXPECT_EQ(in.di, 5);
  EXPECT_EQ(in.si, 6);
  EXPECT_EQ(in.bp, 7);
  EXPECT_EQ(in.ds, 0x3344);
  EXPECT_EQ(in.es, 0x5566);
  EXPECT_EQ(in.flags & 0xFF, 0xC5);  // SF ZF PF CF; AF of C5 is clear
  EXPECT_EQ(answer, "21,00C7,0001,0002,0003,0004,0005,0006,0007,7777,8888");
}

TEST(InterruptBridge, ZeroSegmentsLeaveTheProgramsOwn) {
  HeadlessGame g;
  g->console.cpu().regs().es = 0x4321;
  RegisterBlock in;
  g->console.setInterruptHandler(0x81, [&](RegisterBlock& r) { in = r; });
  const std::string answer = callInterrupt(g->console, 0x81, {});
  EXPECT_EQ(in.ds, kDataSegment);
  EXPECT_EQ(in.es, 0x4321);
  EXPECT_EQ(answer, "81,0002,0000,0000,0000,0000,0000,0000,0000,1000,4321");
  EXPECT_EQ(answer.size(), 52u);
}

TEST(InterruptBridge, AnswerShowsEveryRegisterAsTheHandlerLeftIt) {
  HeadlessGame g;
  g->console.setInterruptHandler(0x81, [](RegisterBlock& r) {
    r = RegisterBlock{0xFFFF, 0xB0B0, 0xC0C0, 0xD0D0, 0xB9B9,
                      0x5151, 0xD1D1, 0x0FD5, 0x1234, 0x4567};
  });
  const std::string answer = callInterrupt(g->console, 0x81, {0, 0x1111});
  // Only the low byte of FLAGS comes back, bit 1 set.
  EXPECT_EQ(answer, "81,00D7,FFFF,B0B0,C0C0,D0D0,D1D1,5151,B9B9,1234,4567");
  EXPECT_EQ(answer.substr(8, 4), "FFFF");  // the ax field, characters 9 to 12
}

TEST(InterruptBridge, OnlyTheLowByteOfFlagsReachesTheInterrupt) {
  HeadlessGame g;
  uint16_t seen = 0;
  g->console.setInterruptHandler(0x81, [&](RegisterBlock& r) { seen = r.flags; });
  g->console.cpu().regs().flags = flag::kAlways;  // no IF, DF, OF in the caller
  const std::string answer = callInterrupt(g->console, 0x81, {0xFFFF});
  EXPECT_EQ(seen, 0x00D5);
  EXPECT_EQ(answer.substr(2, 5), ",00D7");
  EXPECT_EQ(callInterrupt(g->console, 0x81, {0x0000}).substr(2, 5), ",0002");
}

TEST(InterruptBridge, VectorBelow10hMovesEveryFieldLeft) {
  HeadlessGame g;
  g->console.setInterruptHandler(0x05, [](RegisterBlock& r) { r.ax = 0xABCD; });
  const std::string answer = callInterrupt(g->console, 0x05, {});
  EXPECT_EQ(answer, "5,0002,ABCD,0000,0000,0000,0000,0000,0000,1000,1000");
  EXPECT_EQ(answer.size(), 51u);
  EXPECT_EQ(answer.substr(7, 4), "ABCD");
  // Vector 0 is "0".
  EXPECT_EQ(callInterrupt(g->console, 0, {}).substr(0, 2), "0,");
}

TEST(InterruptBridge, CallerRegistersAndFlagsAreUnchanged) {
  HeadlessGame g;
  Cpu8086& cpu = g->console.cpu();
  CpuRegisters& r = cpu.regs();
  r.ax = 0x1111;
  r.bx = 0x2222;
  r.cx = 0x3333;
  r.dx = 0x4444;
  r.si = 0x5555;
  r.di = 0x6666;
  r.bp = 0x7777;
  r.es = 0x3000;
  r.flags = flag::kAlways | flag::kCarry | flag::kDirection | flag::kInterrupt | flag::kOverflow;
  const CpuRegisters before = r;
  g->console.setInterruptHandler(0x81, [](RegisterBlock& x) {
    x = RegisterBlock{1, 2, 3, 4, 5, 6, 7, 0x0FD5, 0x4000, 0x5000};
  });
  callInterrupt(g->console, 0x81, {0xFF, 9, 9, 9, 9, 9, 9, 9, 0x6000, 0x7000});
  EXPECT_EQ(cpu.regs(), before);
}

TEST(InterruptBridge, HandlerCodeInMemoryIsRunWithIret) {
  HeadlessGame g;
  Cpu8086& cpu = g->console.cpu();
  // MOV AX,1234h; MOV BX,AX... (89 C3); STC is undone by the IRET.
  cpu.writeBytes(0x3000, 0x0000, hexBytes("B8 34 12 89 C3 F9 CF"));
  cpu.setVector(0x60, 0x3000, 0x0000);
  EXPECT_EQ(callInterrupt(g->console, 0x60, {}),
            "60,0002,1234,1234,0000,0000,0000,0000,0000,1000,1000");
}

TEST(InterruptBridge, IllegalCallsEndTheProgramWithError5) {
  for (int vector : {256, -1, 0x10000}) {
    HeadlessGame g;
    test::expectFatal(
        *g, [&] { callInterrupt(g->console, vector, {}); }, "Illegal function call");
  }
  // An opcode the processor does not know, in handler code: the caller's
  // registers are put back as the program ends.
  HeadlessGame g;
  Cpu8086& cpu = g->console.cpu();
  cpu.writeBytes(0x3000, 0x0000, hexBytes("B8 34 12 D4 0A CF"));  // AAM: not built
  cpu.setVector(0x60, 0x3000, 0x0000);
  const CpuRegisters before = cpu.regs();
  test::expectFatal(
      *g, [&] { callInterrupt(g->console, 0x60, {}); }, "Illegal function call");
  EXPECT_EQ(cpu.regs(), before);

  // Handler code that never comes back does not hang the game.
  HeadlessGame h;
  h->console.cpu().writeBytes(0x3000, 0x0000, hexBytes("EB FE"));  // JMP $
  h->console.cpu().setVector(0x60, 0x3000, 0x0000);
  test::expectFatal(
      *h, [&] { callInterrupt(h->console, 0x60, {}); }, "Illegal function call");
}

TEST(InterruptBridge, EachCallReleasesItsBufferAndStub) {
  HeadlessGame g;
  std::vector<uint16_t> returnIps;
  g->console.setInterruptHandler(0x81, [&](RegisterBlock&) {
    const CpuRegisters& r = g->console.cpu().regs();
    returnIps.push_back(g->console.cpu().read16(r.ss, r.sp));
  });
  for (int i = 0; i < 1000; ++i) callInterrupt(g->console, 0x81, {});
  ASSERT_EQ(returnIps.size(), 1000u);
  EXPECT_EQ(returnIps.front(), returnIps.back());  // the same place every time: nothing leaks
}

// The block service runs over the same vector table.
TEST(BlockInterrupt, MasksFlagsKeepsFfffSegmentsAndRefusesNumbersAbove255) {
  HeadlessGame g;
  RegisterBlock seen;
  g->console.setInterruptHandler(0x33, [&](RegisterBlock& r) {
    seen = r;
    r.ax = 0x4242;
    r.flags = 0xFFFF;
  });
  g->console.cpu().regs().es = 0x2468;
  RegisterBlock in{1, 2, 3, 4, 5, 6, 7, 0xFFFF, 0xFFFF, 0xFFFF};
  RegisterBlock out;
  int number = 0x33;
  g->console.blockInterrupt(number, in, out);
  EXPECT_EQ(seen.flags, 0x0FD5);
  EXPECT_EQ(seen.ds, kDataSegment);
  EXPECT_EQ(seen.es, 0x2468);
  EXPECT_EQ(out.ax, 0x4242);
  EXPECT_EQ(out.flags, 0x0FD7);
  EXPECT_EQ(g->console.cpu().regs().es, 0x2468);

  in.ds = 0x5000;
  g->console.blockInterrupt(number, in, out);
  EXPECT_EQ(seen.ds, 0x5000);
  EXPECT_EQ(out.ds, 0x5000);

  RegisterBlock untouched{9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  out = untouched;
  number = 256;
  g->console.blockInterrupt(number, in, out);
  EXPECT_EQ(number, 0xFFFF);
  EXPECT_EQ(out, untouched);
}

TEST(BlockInterrupt, VideoServicesAreResidentHandlers) {
  HeadlessGame g;
  Cpu8086& cpu = g->console.cpu();
  EXPECT_EQ(cpu.vectorSegment(0x10), Cpu8086::kBiosSegment);
  EXPECT_EQ(cpu.read8(cpu.vectorSegment(0x10), cpu.vectorOffset(0x10)), 0xF1);
  setupVideo(*g);
  EXPECT_EQ(g->console.scanLines(), 350);
  // Through the bridge as well: 12h/30h answers AL = 12h.
  EXPECT_EQ(callInterrupt(g->console, 0x10, {0, 0x1201, 0x0030}).substr(8, 4), "1212");
  // A vector without a handler returns at once.
  EXPECT_EQ(callInterrupt(g->console, 0x99, {0, 0x5A5A}).substr(8, 4), "5A5A");
}

}  // namespace
}  // namespace qor
