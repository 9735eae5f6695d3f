// The terminal host on a pseudo-terminal: the glyphs and colours, blink,
// the cursor, the shake and the keys, read back through libvterm.
#include <gtest/gtest.h>

#include <atomic>

#include "console/cp437.h"
#include "console/keyboard.h"
#include "frontend/host/terminal/terminal_host.h"
#include "support/terminal_pty.h"

// This has to stand before curses.h. Otherwise ncurses defines short names such as clear, move and
// erase as macros, which would rewrite C++ members of the same name.
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace qor {
namespace {

using pty::PtyTerminal;

// The colour is a union, so its index may be read just when it is an indexed one. Otherwise -1
// comes back, which no expected colour equals.
int fgIndex(const VTermScreenCell& c) {
  return VTERM_COLOR_IS_INDEXED(&c.fg) ? c.fg.indexed.idx : -1;
}
int bgIndex(const VTermScreenCell& c) {
  return VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : -1;
}

// The VGA text palette as the nearest fixed entries of the 256-colour table:
// brown stays brown (130), light grey is a grey (248), not a theme colour.
constexpr int kVga256[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                             240, 63, 83, 87, 203, 207, 227, 231};

// ---------------------------------------------------------------- keys

TEST(TerminalKeys, NcursesKeysBecomePcKeyTexts) {
  struct Case {
    int ch;
    // Tells a KEY_ constant from a character, since both arrive as plain numbers. An empty text
    // means that the key types nothing.
    bool keyCode;
    std::string text;
  } cases[] = {
      {KEY_UP, true, extendedKey(72)},
      {KEY_LEFT, true, extendedKey(75)},
      {KEY_RIGHT, true, extendedKey(77)},
      {KEY_DOWN, true, extendedKey(80)},
      {KEY_HOME, true, extendedKey(71)},
      {KEY_END, true, extendedKey(79)},
      {KEY_PPAGE, true, extendedKey(73)},
      {KEY_NPAGE, true, extendedKey(81)},
      {KEY_IC, true, extendedKey(82)},
      {KEY_DC, true, extendedKey(83)},
      {KEY_F(1), true, extendedKey(59)},
      {KEY_F(10), true, extendedKey(68)},
      {KEY_F(11), true, ""},
      {KEY_BACKSPACE, true, "\b"},
      {KEY_ENTER, true, "\r"},
      {KEY_RESIZE, true, ""},
      {'\r', false, "\r"},
      {'\n', false, "\r"},
      {127, false, "\b"},
      {8, false, "\b"},
      {'\t', false, "\t"},
      {27, false, "\x1b"},
      {'q', false, "q"},
      {'Q', false, "Q"},
      {0xE9, false, "\x82"},
      {0x263A, false, ""},  // é is CP437 130; ☺ is not typed
      {0x4E2D, false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(terminalKeyText(c.ch, c.keyCode), c.text)
        << "key " << c.ch << (c.keyCode ? " (code)" : "");
}

// ---------------------------------------------------------------- the host in this process

class HostOnPty : public ::testing::Test {
 protected:
  // TERM is set before the host is built, so that the host meets the terminal type asked for.
  // Signals stay with the test process.
  void start(const std::string& term, TerminalConfig config = {},
             std::function<void()> onFeed = {}) {
    setenv("TERM", term.c_str(), 1);
    const int fd = terminal.openForHost(std::move(onFeed));
    // The pseudo-terminal is one descriptor for both directions: keys come in and the picture goes
    // out through it.
    config.inFd = config.outFd = fd;
    config.handleSignals = false;
    host = std::make_unique<TerminalHost>(config);
  }
  // Runs before the members are destroyed, so the host lets go of the terminal while it is still
  // open. A test that did not call start() has no host here.
  void TearDown() override {
    if (host) host->shutdown(false);
  }
  std::atomic<int> misplaced{
      0};  // before `terminal`: its reader thread may count into it to the end
  PtyTerminal terminal{25, 80};
  // Declared after `terminal` and therefore destroyed before it.
  std::unique_ptr<TerminalHost> host;
  TextScreen screen;
  DisplayState display;
};

// Codes 0..255 on rows 1..4, each with its own colours.
void fillGlyphTable(TextScreen& s) {
  for (int code = 0; code < 256; ++code) {
    // Code 200 gets foreground 8 and background 4, attribute 0x48, in row 4, column 9. The
    // background stays below 8, which keeps the blink bit clear.
    const int fg = code % 16, bg = (code / 16) % 8;
    s.at(0, 1 + code / 64, 1 + code % 64) =
        Cell{static_cast<uint8_t>(code), static_cast<uint8_t>(bg * 16 + fg)};
  }
}

TEST_F(HostOnPty, EveryCp437GlyphInItsVgaColours) {
  start("xterm-256color");
  ASSERT_EQ(host->colourMode(), ColourMode::Vga);
  fillGlyphTable(screen);
  host->present(screen, display);
  // The screen counts from 1 and the terminal's cells from 0, so code 255 is at (3, 63). Waiting
  // for the table's last glyph keeps the checks off a half-drawn picture.
  ASSERT_TRUE(
      terminal.waitFor([&] { return terminal.cell(3, 63).chars[0] == 0xA0; }));  // 255 drawn
  // The condition is true whatever it finds: it serves to look at the cells once. The first wrong
  // cell reports a failure and ends the look.
  ASSERT_TRUE(terminal.waitFor([&] {
    for (int code = 0; code < 256; ++code) {
      const VTermScreenCell c = terminal.cell(code / 64, code % 64);
      // Code 0 is expected as a space. A cell without a character reads as 0 in libvterm and is
      // taken for a space too.
      const uint32_t want = code == 0 ? ' ' : cp437ToUnicode(static_cast<uint8_t>(code));
      const uint32_t got = c.chars[0] ? c.chars[0] : ' ';
      // A blank (0, 32, 255) shows no foreground: the host draws it in the colour in effect.
      const bool blank = code == 0 || code == 32 || code == 255;
      if (got != want || (!blank && fgIndex(c) != kVga256[code % 16]) ||
          bgIndex(c) != kVga256[(code / 16) % 8]) {
        ADD_FAILURE() << "code " << code << ": U+" << std::hex << got << " fg " << std::dec
                      << fgIndex(c) << " bg " << bgIndex(c);
        return true;
      }
    }
    return true;
  }));
}

TEST_F(HostOnPty, TerminalPaletteUsesTheTerminalsOwnSixteen) {
  TerminalConfig config;
  // The terminal type is the same as in the VGA test, so the changed colour mode comes from this
  // setting alone.
  config.palette = Palette::Terminal;
  start("xterm-256color", config);
  ASSERT_EQ(host->colourMode(), ColourMode::Terminal16);
  fillGlyphTable(screen);
  host->present(screen, display);
  // PC blue (1) is the terminal's blue (4), PC brown (6) its yellow (3).
  constexpr int kAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  ASSERT_TRUE(terminal.waitFor([&] { return terminal.cell(3, 63).chars[0] == 0xA0; }));
  EXPECT_TRUE(terminal.waitFor([&] {
    for (int code = 1; code < 256; ++code) {
      const VTermScreenCell c = terminal.cell(code / 64, code % 64);
      const bool blank = code == 32 || code == 255;
      // The PC has blue in the lowest colour bit and the terminal has red, so the two bits change
      // places. Code 30, with foreground 14 and background 1, is expected as 11 on 4.
      if ((!blank && fgIndex(c) != kAnsi[code % 16]) || bgIndex(c) != kAnsi[(code / 16) % 8]) {
        ADD_FAILURE() << "code " << code << " fg " << fgIndex(c) << " bg " << bgIndex(c);
        return true;
      }
    }
    return true;
  }));
}

// An 8-colour description with a 16-colour kin (xterm, screen) uses the kin:
// the bright colours by SGR 90..97, not bold (which many terminals no longer
// brighten).
TEST_F(HostOnPty, EightColourXtermShowsBrightColoursNotBold) {
  start("xterm");
  ASSERT_EQ(host->colourMode(), ColourMode::Terminal16) << "is ncurses-term installed?";
  screen.at(0, 1, 1) = Cell{'A', 0x1E};  // yellow on blue
  screen.at(0, 1, 2) = Cell{'B', 0x08};  // dark grey on black
  host->present(screen, display);
  ASSERT_TRUE(terminal.waitFor([&] { return terminal.cell(0, 1).chars[0] == 'B'; }));
  const VTermScreenCell a = terminal.cell(0, 0), b = terminal.cell(0, 1);
  EXPECT_FALSE(a.attrs.bold);
  EXPECT_EQ(fgIndex(a), 11);
  EXPECT_EQ(bgIndex(a), 4);
  EXPECT_EQ(fgIndex(b), 8);
}

// Without one (ansi), bright is bold.
TEST_F(HostOnPty, EightColourTerminalShowsBrightInBold) {
  start("ansi");
  ASSERT_EQ(host->colourMode(), ColourMode::Terminal8);
  screen.at(0, 1, 1) = Cell{'A', 0x1E};  // yellow on blue
  screen.at(0, 1, 2) = Cell{'B', 0x06};  // brown on black
  host->present(screen, display);
  ASSERT_TRUE(terminal.waitFor([&] { return terminal.cell(0, 1).chars[0] == 'B'; }));
  EXPECT_TRUE(terminal.waitFor([&] {
    const VTermScreenCell a = terminal.cell(0, 0), b = terminal.cell(0, 1);
    EXPECT_TRUE(a.attrs.bold);
    EXPECT_EQ(fgIndex(a) & 7, 3);
    EXPECT_EQ(bgIndex(a), 4);
    EXPECT_FALSE(b.attrs.bold);
    EXPECT_EQ(fgIndex(b), 3);
    return true;
  }));
}

// A terminal that does not speak UTF-8 (asked, as the locale is C): the
// shades and lines through its own alternate characters, the player and
// the heart as letters, and a notice on the top line that says why.
TEST_F(HostOnPty, AnEightBitTerminalGetsItsOwnLineDrawing) {
  terminal.setEightBit();
  setenv("LC_ALL", "C", 1);
  start("xterm-256color");
  unsetenv("LC_ALL");
  const uint8_t codes[] = {177, 196, 205, 2, 3, 'A'};  // ▒ ─ ═ ☻ ♥ A
  for (size_t i = 0; i < sizeof codes; ++i)
    screen.at(0, 3, 1 + static_cast<int>(i)) = Cell{codes[i], 0x07};
  host->present(screen, display);
  ASSERT_TRUE(terminal.waitFor([&] { return terminal.cell(2, 5).chars[0] == 'A'; }))
      << terminal.screenText();
  // libvterm shows the alternate characters as their Unicode lines.
  const uint32_t want[] = {0x2592, 0x2500, 0x2500, '@', 'h', 'A'};
  for (size_t i = 0; i < sizeof codes; ++i)
    EXPECT_EQ(terminal.cell(2, static_cast<int>(i)).chars[0], want[i]) << "code " << int(codes[i]);
  EXPECT_NE(terminal.rowText(0).find("not a UTF-8 terminal"), std::string::npos)
      << terminal.rowText(0);
}

TEST_F(HostOnPty, HostBlinkHidesAndShowsTheForeground) {
  start("xterm-256color");
  // Bit 7 of the attribute is the blink; the colours are the same white on black in both cells.
  screen.at(0, 1, 1) = Cell{'B', 0x8F};  // blinking
  screen.at(0, 1, 2) = Cell{'S', 0x0F};  // steady
  host->present(screen, display);
  bool sawLit = false, sawDark = false, steadyMoved = false;
  const double end = pty::monotonicSeconds() + 0.8;
  KeyBuffer keys;
  while (pty::monotonicSeconds() < end) {
    // The picture is presented once before the loop, so a change seen here was drawn by the host
    // during its wait.
    host->waitUntil(pty::monotonicSeconds() + 0.04);  // the idle wait drives the blink
    // Takes one sample and returns at once. Waiting for a certain state would hide the other one.
    terminal.waitFor([&] {
      const uint32_t b = terminal.cell(0, 0).chars[0], s = terminal.cell(0, 1).chars[0];
      if (b == 'B') sawLit = true;
      if (b == 0 || b == ' ') sawDark = true;
      // An empty cell is let through, as the first picture may not have arrived yet.
      if (s != 'S' && s != 0) steadyMoved = true;
      return true;
    });
  }
  EXPECT_TRUE(sawLit);
  EXPECT_TRUE(sawDark);
  EXPECT_FALSE(steadyMoved);
}

TEST_F(HostOnPty, TerminalBlinkAndNoBlink) {
  for (const std::string mode : {"terminal", "off"}) {
    // Each mode gets a terminal and a host of its own, and the fixture's host stays unset.
    PtyTerminal term{25, 80};
    setenv("TERM", "xterm-256color", 1);
    TerminalConfig config;
    config.blink = mode == "terminal" ? Blink::Terminal : Blink::Off;
    config.inFd = config.outFd = term.openForHost();
    config.handleSignals = false;
    TerminalHost h(config);
    screen.at(0, 1, 1) = Cell{'B', 0x8F};
    h.present(screen, display);
    h.waitUntil(pty::monotonicSeconds() + 0.5);
    EXPECT_TRUE(term.waitFor([&] {
      // The letter has to be there in both modes; what differs is the blink attribute, which is
      // left to the terminal in one and absent in the other.
      return term.cell(0, 0).chars[0] == 'B' && term.cell(0, 0).attrs.blink == (mode == "terminal");
    })) << mode;
    h.shutdown(false);
  }
}

TEST_F(HostOnPty, CursorOnlyWhileALineIsRead) {
  start("xterm-256color");
  host->present(screen, display);
  ASSERT_TRUE(terminal.waitFor([&] { return !terminal.cursorVisible(); }));
  display.cursorVisible = true;
  display.cursorRow = 5;
  display.cursorCol = 81;  // a pending wrap shows in column 80
  host->present(screen, display);
  EXPECT_TRUE(terminal.waitFor([&] {
    // Row 5 is row 4 counted from 0. Column 81 is held at the last one, 80, which is 79 here.
    return terminal.cursorVisible() && terminal.cursor().row == 4 && terminal.cursor().col == 79;
  }));
  display.cursorVisible = false;
  host->present(screen, display);
  EXPECT_TRUE(terminal.waitFor([&] { return !terminal.cursorVisible(); }));
}

// A terminal that cannot hide the cursor (vt100 has no civis): it is parked
// in the bottom-right corner after each picture, not left where the last
// cell was written.
TEST_F(HostOnPty, WithoutCivisTheCursorIsParked) {
  start("vt100");
  screen.at(0, 3, 10) = Cell{'X', 0x07};
  host->present(screen, display);
  EXPECT_TRUE(terminal.waitFor([&] {
    return terminal.cell(2, 9).chars[0] == 'X' && terminal.cursor().row == 24 &&
           terminal.cursor().col == 79;
  })) << terminal.cursor().row
      << ", " << terminal.cursor().col;
}

TEST_F(HostOnPty, UnchangedPictureWritesNothing) {
  start("xterm-256color");
  fillGlyphTable(screen);
  host->present(screen, display);
  ASSERT_TRUE(terminal.waitFor([&] { return terminal.cell(3, 63).chars[0] == 0xA0; }));
  // Gives the rest of the first picture time to arrive, so that late bytes are not counted against
  // the second.
  terminal.pump(0.1);
  const long long before = terminal.bytes();
  host->present(screen, display);
  terminal.pump(0.1);
  // Not one byte may be added, so even a repeated cursor or colour sequence would fail.
  EXPECT_EQ(terminal.bytes(), before);
}

TEST_F(HostOnPty, ShakeMovesThePictureAndPutsItBack) {
  // Runs as output reaches the terminal and counts the times the X is away from its place. It also
  // counts before the X is first drawn, which is why the number is noted again once the picture
  // stands.
  start("xterm-256color", {}, [&] {
    if (terminal.cell(10, 20).chars[0] != 'X') ++misplaced;
  });
  screen.at(0, 11, 21) = Cell{'X', 0x0E};
  display.scanLines = 350;
  host->present(screen, display);
  ASSERT_TRUE(terminal.waitFor([&] { return terminal.cell(10, 20).chars[0] == 'X'; }));
  const int before = misplaced;
  const double start = pty::monotonicSeconds();
  // The last value is 32767 % 256 = 255, so the loop ends with the picture displaced and the write
  // of 0 has to bring it home.
  for (int i = 1; i <= 32767; ++i) host->crtWrite(8, i % 256);
  host->crtWrite(8, 0);
  host->present(screen, display);
  const double took = pty::monotonicSeconds() - start;
  // That leaves about 37 microseconds a write, far too little to wait for a redraw at each one.
  EXPECT_LE(took, 1.2);
  EXPECT_TRUE(terminal.waitFor([&] { return terminal.cell(10, 20).chars[0] == 'X'; }));
  // The terminal must have seen the X away from its place in between. A host that skipped straight
  // to the final picture would pass the other checks but not this one.
  EXPECT_GT(misplaced.load(), before);
}

}  // namespace
}  // namespace qor
