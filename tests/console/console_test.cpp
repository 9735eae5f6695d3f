// The console's write rules, number forms, keyboard, clock and interrupts.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/number_format.h"
#include "frontend/host/headless/headless_host.h"

namespace qor {
namespace {

// Drives a Console over a HeadlessHost and checks what a player or program would notice: screen
// cells, the cursor, returned text, the clock and error reports. The fixture gives its tests a
// fresh screen, while tests that need typed keys or a certain time of day build their own host
// from a key script and a start time in seconds. Rows and columns count from 1, and a cell is read
// by page, row and column.
struct ConsoleTest : ::testing::Test {
  // The host stands before the console because members are built in declaration order and the
  // console is constructed on the host.
  HeadlessHost host{12 * 3600.0, KeyScript{}};
  Console c{host};

  // Both ends are inclusive. It reads page 0 whatever page is active, and takes raw codes, so a
  // stored code 0 comes back as a zero byte and not as a blank.
  std::string rowText(int r, int from = 1, int to = 80) {
    std::string s;
    for (int col = from; col <= to; ++col) s += static_cast<char>(c.screen().at(0, r, col).ch);
    return s;
  }
  int row() { return c.screen().cursorRow; }
  int col() { return c.screen().cursorCol; }
};

TEST_F(ConsoleTest, TextFillsToColumn80ThenWrapIsPendingUntilTheNextCharacter) {
  c.moveCursor(23, 60);
  // From column 60, 21 characters end exactly in column 80 (60 + 21 - 1). Column 81 is the mark of
  // a wrap still pending, with the row unchanged.
  c.writeText(std::string(21, 'x'));
  EXPECT_EQ(row(), 23);
  EXPECT_EQ(col(), 81);
  EXPECT_EQ(rowText(23, 60, 80), std::string(21, 'x'));
  c.writeText("y");  // the pending wrap ends the line first
  EXPECT_EQ(c.screen().at(0, 24, 1).ch, 'y');
  EXPECT_EQ(row(), 24);
  EXPECT_EQ(col(), 2);
}

TEST_F(ConsoleTest, LineEndAfterAFullRowAdvancesOneRowAndDoesNotScroll) {
  c.moveCursor(1, 1);
  c.writeText("top");
  c.moveCursor(23, 60);
  // The pending wrap and the line end must count as one step. Taken separately, the wrap would go
  // to row 24 and the line end would then scroll "top" off the screen.
  c.writeLine(std::string(21, 'x'));
  EXPECT_EQ(row(), 24);
  EXPECT_EQ(col(), 1);
  EXPECT_EQ(rowText(1, 1, 3), "top");

  c.moveCursor(22, 1);
  c.writeLine(std::string(80, 'z'));
  EXPECT_EQ(row(), 23);
  EXPECT_EQ(col(), 1);
}

TEST_F(ConsoleTest, LineEndOnRow24ScrollsRows1To24AndKeepsRow25) {
  c.moveCursor(25, 1);
  c.writeText("bottom");
  c.moveCursor(1, 1);
  c.writeText("first");
  c.moveCursor(2, 1);
  c.writeText("second");
  // Foreground 4 on background 2 packs as 2 * 16 + 4 = 24h. It is set after the other rows are
  // written, so the row that scrolls in shows which attribute it was filled with.
  c.setColour(4, 2);
  c.moveCursor(24, 1);
  c.writeLine("last");
  EXPECT_EQ(rowText(1, 1, 6), "second");
  EXPECT_EQ(rowText(23, 1, 4), "last");
  EXPECT_EQ(rowText(24), std::string(80, ' '));
  EXPECT_EQ(c.screen().at(0, 24, 1).attr, 0x24);  // blank in the current attribute
  EXPECT_EQ(rowText(25, 1, 6), "bottom");
  EXPECT_EQ(row(), 24);
  EXPECT_EQ(col(), 1);
}

TEST_F(ConsoleTest, ClearScreenLeavesRow25AndHomesTheCursor) {
  c.moveCursor(25, 1);
  c.writeText("keep");
  c.moveCursor(10, 10);
  c.writeText("gone");
  // The colour changes before the clear, so a blanked cell must carry 1 * 16 + 15 = 1Fh and not
  // the attribute it was written in.
  c.setColour(15, 1);
  c.clearScreen();
  EXPECT_EQ(rowText(10), std::string(80, ' '));
  EXPECT_EQ(c.screen().at(0, 10, 10).attr, 0x1F);
  EXPECT_EQ(rowText(25, 1, 4), "keep");
  EXPECT_EQ(row(), 1);
  EXPECT_EQ(col(), 1);
}

TEST_F(ConsoleTest, ControlCodesActInsteadOfShowing) {
  struct Case {
    int startRow, startCol;
    char code;
    int row, col;
  };
  // Code 28 steps right and wraps from column 80 to the next row, but stays put at row 24, column
  // 80. Code 29 steps left and wraps back to column 80 of the row above, but stays at the top
  // left. Codes 30 and 31 move up and down and stop at rows 1 and 24, so no cursor move scrolls or
  // enters row 25.
  const Case cases[] = {
      {5, 10, 7, 5, 10},  {5, 10, 10, 6, 1},    {5, 10, 13, 6, 1},    {5, 10, 11, 1, 1},
      {5, 10, 28, 5, 11}, {5, 80, 28, 6, 1},    {24, 80, 28, 24, 80}, {5, 10, 29, 5, 9},
      {5, 1, 29, 4, 80},  {1, 1, 29, 1, 1},     {5, 10, 30, 4, 10},   {1, 10, 30, 1, 10},
      {5, 10, 31, 6, 10}, {24, 10, 31, 24, 10},
  };
  for (const Case& k : cases) {
    c.clearScreen();
    c.moveCursor(k.startRow, k.startCol);
    // The bell count runs on from case to case, so the difference is what one code rang.
    const int bellsBefore = c.bells();
    c.writeText(std::string(1, k.code));
    EXPECT_EQ(row(), k.row) << "code " << int(k.code);
    EXPECT_EQ(col(), k.col) << "code " << int(k.code);
    EXPECT_EQ(rowText(k.startRow), std::string(80, ' ')) << "code " << int(k.code);
    EXPECT_EQ(c.bells() - bellsBefore, k.code == 7 ? 1 : 0);
  }
}

TEST_F(ConsoleTest, TabWritesBlanksToTheNextStopAndFormFeedClears) {
  c.setColour(0, 4);
  c.moveCursor(3, 57);
  // Stops lie eight columns apart: 1, 9, 17 and on to 57 and 65. Column 57 is itself a stop, so
  // the tab fills 57 to 64. The attribute check proves that blanks are written and not merely
  // skipped over.
  c.writeText("\t");
  EXPECT_EQ(col(), 65);
  for (int k = 57; k <= 64; ++k) EXPECT_EQ(c.screen().at(0, 3, k).attr, 0x40);
  c.moveCursor(3, 9);
  c.writeText("\t");  // at least one blank, even on a tab stop
  EXPECT_EQ(col(), 17);

  c.moveCursor(2, 2);
  // The literal is split because a hex escape takes in every hex digit that follows, and "c" is
  // one.
  c.writeText(
      "ab\x0c"
      "c");
  EXPECT_EQ(rowText(2, 1, 3), "   ");
  EXPECT_EQ(rowText(1, 1, 1), "c");
}

TEST_F(ConsoleTest, CodeZeroReadsAsBlankAndCode8ShowsItsGlyph) {
  c.moveCursor(4, 4);
  // The length is given because a string built from the bare literal would end at the zero byte.
  c.writeText(std::string("\0\x08", 2));
  EXPECT_EQ(c.screen().at(0, 4, 4).ch, 0);
  EXPECT_EQ(c.readCell(4, 4), 32);
  EXPECT_EQ(c.readCell(4, 5), 8);
}

TEST_F(ConsoleTest, ColourAttributeAndBackgroundKept) {
  c.setColour(14, 1);
  EXPECT_EQ(c.screen().attribute, 0x1E);
  // 30 is 16 + 14: the 16 becomes the blink bit 80h, so 80h + 10h + 0Eh = 9Eh.
  c.setColour(30);  // blinking yellow, background stays blue
  EXPECT_EQ(c.screen().attribute, 0x9E);
  // 9 keeps its low three bits, giving background 1, and a foreground below 16 drops the blink bit
  // again.
  c.setColour(7, 9);  // a background of 8..15 shows as 0..7
  EXPECT_EQ(c.screen().attribute, 0x17);
}

TEST_F(ConsoleTest, PagesWriteToTheActivePageAndCopy) {
  // The first argument is the page that writes and readCell use, so page 0 must stay blank until
  // the copy from page 1.
  c.selectPages(1, 0);
  c.moveCursor(1, 1);
  c.writeText("P");
  EXPECT_EQ(c.screen().at(0, 1, 1).ch, 32);
  EXPECT_EQ(c.readCell(1, 1), 'P');
  c.selectPages(0, 0);
  EXPECT_EQ(c.readCell(1, 1), 32);
  c.copyPage(1, 0);
  EXPECT_EQ(c.readCell(1, 1), 'P');
}

TEST(NumberForm, FormsOfTheConsole) {
  EXPECT_EQ(numberForm(100), " 100 ");
  EXPECT_EQ(numberForm(0), " 0 ");
  EXPECT_EQ(numberForm(-5), "-5 ");
  EXPECT_EQ(numberForm(1234567), " 1234567 ");
  EXPECT_EQ(numberForm(12345678), " 1.234568E+07 ");
  EXPECT_EQ(numberForm(0.5f), " .5 ");
  EXPECT_EQ(numberForm(2.25f), " 2.25 ");
  EXPECT_EQ(formatUsing(4, 57.4f), "  57");
  EXPECT_EQ(formatUsing(4, 0), "   0");
  // Rounding comes before the width check: 9999.4 becomes 9999 and fits four places, while 9999.6
  // becomes 10000 and gets the "%" of a number too wide for its field.
  EXPECT_EQ(formatUsing(4, 9999.4f), "9999");
  EXPECT_EQ(formatUsing(4, 12345), "%12345");
  EXPECT_EQ(formatUsing(4, 9999.6f), "%10000");
  // Negative, below a half, the largest floats, and what is not a number.
  EXPECT_EQ(formatUsing(4, -42.5f), " -43");
  EXPECT_EQ(formatUsing(4, -0.4f), "   0");
  EXPECT_EQ(formatUsing(4, 16777216.0f), "%16777216");
  // The digits are the exact value of the nearest float, far beyond any 64-bit integer, so the
  // form can't go through an integer conversion.
  EXPECT_EQ(formatUsing(4, 3.0e38f), "%300000000549775575777803994281145270272");
  EXPECT_EQ(formatUsing(4, -3.0e38f), "%-300000000549775575777803994281145270272");
  EXPECT_EQ(formatUsing(4, 1.0e16f), "%10000000272564224");
  EXPECT_EQ(numberForm(-9999999), "-9999999 ");
}

TEST(InputValue, ValueRules) {
  struct Case {
    const char* line;
    const char* value;  // nullptr: "Redo from start"
  };
  // Outer blanks are dropped and quotes protect a comma. Text after a closing quote refuses the
  // line, but a missing closing quote does not, and an empty line is a valid empty answer.
  const Case cases[] = {
      {"demo", "demo"},     {"  demo  ", "demo"},
      {"\tdemo", "demo"},   {"a b", "a b"},
      {"a,b", nullptr},     {"\"a,b\"", "a,b"},
      {"\"a,b\"  ", "a,b"}, {"\"a\" b", nullptr},
      {"\"open", "open"},   {"", ""},
      {",", nullptr},
  };
  for (const Case& k : cases) {
    const auto v = parseInputValue(k.line);
    if (k.value == nullptr) {
      EXPECT_FALSE(v.has_value()) << k.line;
    } else {
      ASSERT_TRUE(v.has_value()) << k.line;
      EXPECT_EQ(*v, k.value) << k.line;
    }
  }
}

TEST(ConsoleKeys, ReadLineEditsEchoesAndRedoesACommaAnswer) {
  std::string err;
  // The comma answer is refused, so the prompt returns on row 3. There "xy" loses its y, Left goes
  // before the x, "w" is inserted to give "wx", and End and "z" complete "wxz".
  auto script = parseKeyScript("a,b{Enter}xy{Bksp}{Left}w{End}z{Enter}", err);
  HeadlessHost host(0, *script);
  Console c(host);
  EXPECT_EQ(c.readLine("-->"), "wxz");
  auto text = [&](int r) {
    std::string s;
    for (int col = 1; col <= 20; ++col) s += static_cast<char>(c.screen().at(0, r, col).ch);
    return s;
  };
  EXPECT_EQ(text(1).substr(0, 6), "-->a,b");
  EXPECT_EQ(text(2).substr(0, 15), "Redo from start");
  EXPECT_EQ(text(3).substr(0, 6), "-->wxz");
  EXPECT_EQ(c.screen().cursorRow, 4);
  EXPECT_FALSE(c.display().cursorVisible);
}

TEST(ConsoleKeys, ExtendedKeysAreAZeroByteAndTheScanCode) {
  std::string err;
  // "H" is code 72 and so is the scan code of Up, so the length and the leading zero byte are what
  // tell the two keys apart.
  auto script = parseKeyScript("{Up}H", err);
  HeadlessHost host(0, *script);
  Console c(host);
  const std::string up = c.waitKey();
  const std::string h = c.waitKey();
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0], '\0');
  EXPECT_EQ(up[1], 72);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0], 72);
}

TEST(ConsoleKeys, TheBufferHoldsFifteenKeys) {
  KeyBuffer b;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(b.push("a"));
  EXPECT_FALSE(b.push("b"));
  EXPECT_EQ(b.size(), 15u);
}

TEST(ConsoleKeys, KeysTypedForThePlayerWaitForRoomInTheirOrder) {
  KeyBuffer b;
  b.push("x");
  // With the "x" there are 21 keys: 15 fill the buffer and 6 wait. Unlike push, type does not
  // refuse a key when the buffer is full.
  for (char c = 'A'; c < 'A' + 20; ++c) b.type(std::string(1, c));
  EXPECT_EQ(b.size(), 15u);
  EXPECT_EQ(b.waiting(), 6u);
  EXPECT_FALSE(b.push("h"));  // a key by hand still finds the buffer full
  std::string got;
  while (auto k = b.take()) got += *k;
  EXPECT_EQ(got, "xABCDEFGHIJKLMNOPQRST");
  b.type("a");
  b.clear();  // the error report's flush takes them too
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.waiting(), 0u);
}

TEST(KeyScriptParse, MalformedScriptsNameThePosition) {
  std::string err;
  EXPECT_FALSE(parseKeyScript("ab{Nope}", err));
  // Positions count from 1 and point at the opening brace, the third character here.
  EXPECT_NE(err.find("position 3"), std::string::npos) << err;
  EXPECT_FALSE(parseKeyScript("x}", err));
  EXPECT_NE(err.find("position 2"), std::string::npos) << err;
  EXPECT_FALSE(parseKeyScript("{wait x}", err));
  EXPECT_FALSE(parseKeyScript("{Enter", err));
  // A brace is typed as "{{}" or "{}}". A wait belongs to the key after it, and one with no key
  // after it becomes the trailing wait.
  auto ok = parseKeyScript("{{}}{wait 2}{F10}{wait 1.5}", err);
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->keys.size(), 3u);
  EXPECT_EQ(ok->keys[0].key, "{");
  EXPECT_EQ(ok->keys[1].key, "}");
  EXPECT_EQ(ok->keys[2].key, std::string("\0D", 2));
  EXPECT_DOUBLE_EQ(ok->keys[2].waitBefore, 2);
  EXPECT_DOUBLE_EQ(ok->trailingWait, 1.5);
}

TEST(ConsoleClock, ReadsInTimerTicksAndWrapsAtMidnight) {
  HeadlessHost host(12 * 3600.0, KeyScript{{}, 100});
  Console c(host);
  const float t0 = c.readClock();
  EXPECT_NEAR(t0, 43200.0, 0.06);
  c.idle();  // to the next tick
  const float t1 = c.readClock();
  // The tolerance leaves room for float steps, which are about 0.004 near 43200.
  EXPECT_NEAR(t1 - t0, 0.055, 0.011);

  HeadlessHost late(86399.99, KeyScript{{}, 100});
  Console d(late);
  EXPECT_GT(d.readClock(), 86399.0f);
  d.idleFor(0.1);
  EXPECT_LT(d.readClock(), 0.2f);
}

TEST(ConsoleClock, MusicClockCountsFromTheStartAcrossMidnight) {
  HeadlessHost host(1.0, KeyScript{});
  Console c(host);
  float target = 57.3f;
  musicClock(c, 0.0f, target);
  EXPECT_FLOAT_EQ(target, 57.3f);
  // The clock stands at 1 and the start lies after it, so a day is added: 1 + 86400 - 86399 = 2. A
  // start of 0, as above, leaves the target alone.
  musicClock(c, 86399.0f, target);
  EXPECT_NEAR(target, 2.0f, 0.06f);
}

TEST(ConsoleInterrupts, BlockInterruptRules) {
  HeadlessHost host(0, KeyScript{});
  Console c(host);
  RegisterBlock seen;
  c.setInterruptHandler(0x60, [&](RegisterBlock& r) {
    seen = r;
    r.ax = 0xBEEF;
  });
  RegisterBlock in{.ax = 1,
                   .bx = 2,
                   .cx = 3,
                   .dx = 4,
                   .bp = 5,
                   .si = 6,
                   .di = 7,
                   .flags = 0xFFFF,
                   .ds = 0xFFFF,
                   .es = 0x2345};
  RegisterBlock out;
  int number = 0x60;
  c.blockInterrupt(number, in, out);
  // Of the flags passed in, just the bits of 0FD5h reach the handler.
  EXPECT_EQ(seen.flags, 0x0FD5);
  EXPECT_EQ(seen.ds, c.dataSegment());  // FFFFh leaves the segment as it was
  EXPECT_EQ(seen.es, 0x2345);
  EXPECT_EQ(out.ax, 0xBEEF);
  EXPECT_EQ(out.bx, 2);
  EXPECT_EQ(number, 0x60);

  RegisterBlock untouched{.ax = 9};
  // Interrupt numbers fit one byte, so 256 is refused: the number turns into FFFFh and the output
  // block is left as it was.
  number = 256;
  c.blockInterrupt(number, in, untouched);
  EXPECT_EQ(number, 0xFFFF);
  EXPECT_EQ(untouched, RegisterBlock{.ax = 9});
}

TEST(ConsoleInterrupts, VideoServicesSelectScanLinesAndClearBothPages) {
  HeadlessHost host(0, KeyScript{});
  Console c(host);
  c.selectPages(1, 0);
  c.setColour(14, 1);
  c.writeText("x");
  // Function 12h with BL = 30h selects the scan lines, AL = 1 meaning 350. The mode set that
  // follows puts them into effect, so the order of the two calls matters.
  RegisterBlock in{.ax = 0x1201, .bx = 0x0030}, out;
  int n = 0x10;
  c.blockInterrupt(n, in, out);
  in.ax = 0x0003;
  c.blockInterrupt(n, in, out);
  EXPECT_EQ(c.scanLines(), 350);
  EXPECT_EQ(c.screen().activePage, 0);
  EXPECT_EQ(c.screen().at(1, 1, 1), (Cell{32, 7}));
  EXPECT_EQ(c.screen().attribute, 7);
}

TEST(ConsoleShake, WritesRegister8AndEndsInPlace) {
  HeadlessHost host(0, KeyScript{});
  Console c(host);
  c.shakeScreen();
  ASSERT_EQ(host.crtWrites().size(), 32768u);
  // The sampled values fit a count that starts at 1 and wraps at 256: write 256 gives 0, write
  // 32767 gives 255, and the last one gives 0, which leaves the picture in place.
  EXPECT_EQ(host.crtWrites()[0], 1);
  EXPECT_EQ(host.crtWrites()[255], 0);
  EXPECT_EQ(host.crtWrites()[32766], 255);
  EXPECT_EQ(host.crtWrites().back(), 0);
  EXPECT_EQ(c.display().crtPresetRowScan, 0);
}

TEST(ConsoleErrors, ArgumentOutOfRangeIsTheIllegalFunctionCallReport) {
  std::string err;
  // The report waits for a key before the program ends, so the script supplies one after a second.
  auto script = parseKeyScript("{wait 1}x", err);
  HeadlessHost host(0, *script);
  Console c(host);
  c.moveCursor(3, 1);
  try {
    c.setColour(32);
    FAIL() << "no error";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, 1);
  }
  std::string r4, r6;
  for (int col = 1; col <= 80; ++col) {
    r4 += static_cast<char>(c.screen().at(0, 4, col).ch);
    r6 += static_cast<char>(c.screen().at(0, 6, col).ch);
  }
  EXPECT_EQ(r4.rfind("Illegal function call in module QOR      at address ", 0), 0u) << r4;
  // The text before the address is 52 characters long and four address digits follow, which puts
  // the colon at index 56.
  EXPECT_EQ(r4[56], ':');
  EXPECT_EQ(r6.rfind("Hit any key to return to system", 0), 0u) << r6;
}

}  // namespace
}  // namespace qor
