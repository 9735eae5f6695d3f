// The terminal host as a player meets it: the real host on a pseudo-terminal,
// its output read back through libvterm.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "console/cp437.h"
#include "console/keyboard.h"
#include "frontend/terminal_host.h"
#include "support/terminal_pty.h"

// Has to come before curses.h, which would otherwise define many of its functions as macros; short
// names such as move, clear and erase would then be replaced in C++ code too.
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace qor {
namespace {

namespace fs = std::filesystem;
using pty::PtyTerminal;

const std::string kQor = std::string(QOR_BINARY_DIR) + "/qor";

// A directory of its own for each object, removed with everything in it by the destructor, so the
// files of one test cannot turn up in the listing of another.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qor-term-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  // Leaves a file of one zero byte, not an empty one. The temporary stream closes it before the
  // call returns.
  void touch(const std::string& name) const { std::ofstream(path / name).put('\0'); }
};

// True only with both flags on. Its negation therefore says that at least one is off, and tests
// that need both off look at the flags themselves.
bool shellModes(const struct termios& t) { return (t.c_lflag & ECHO) && (t.c_lflag & ICANON); }

// -1 stands for a colour that is not a palette index, such as an RGB one. It equals no entry of
// the expected tables, so such a cell fails the comparison.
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
  // keyCode separates ncurses key codes from typed characters, since the numbers overlap: KEY_UP
  // is 259, which as a character is U+0103. An empty text means that the key types nothing.
  struct Case {
    int ch;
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
  // The host reads and writes the same pseudo-terminal. It runs inside the test program here, so
  // handleSignals is off to leave the test runner's signals alone.
  void start(const std::string& term, TerminalConfig config = {},
             std::function<void()> onFeed = {}) {
    // Has to be set before the host is made, which picks its colour mode by the terminal type: the
    // same code gives Vga for xterm-256color and Terminal8 for xterm.
    setenv("TERM", term.c_str(), 1);
    const int fd = terminal.openForHost(std::move(onFeed));
    config.inFd = config.outFd = fd;
    config.handleSignals = false;
    host = std::make_unique<TerminalHost>(config);
  }
  // The host is null in a test that makes its own and does not call start().
  void TearDown() override {
    if (host) host->shutdown(false);
  }
  // Atomic because the reader thread raises it while the test's thread reads it.
  std::atomic<int> misplaced{
      0};  // before `terminal`: its reader thread may count into it to the end
  PtyTerminal terminal{25, 80};
  // Declared after the terminal and so destroyed before it: the host's descriptor is still open
  // while the host goes away.
  std::unique_ptr<TerminalHost> host;
  TextScreen screen;
  DisplayState display;
};

// Codes 0..255 on rows 1..4, each with its own colours.
void fillGlyphTable(TextScreen& s) {
  for (int code = 0; code < 256; ++code) {
    // The background stays within 0 to 7 because the top bit of the attribute means blinking. Code
    // 225 goes to row 4, column 34, with foreground 1 and background 14 % 8 = 6, attribute 61h.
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
  // Code 255 is 3 * 64 + 63, the last cell of the table, and its no-break space differs from an
  // empty cell, so seeing it tells that the picture has arrived.
  ASSERT_TRUE(
      terminal.waitFor([&] { return terminal.cell(3, 63).chars[0] == 0xA0; }));  // 255 drawn
  // The predicate returns true on a mismatch as well, so it compares the table once. The first
  // wrong cell is reported by ADD_FAILURE instead of ending in a bare timeout.
  ASSERT_TRUE(terminal.waitFor([&] {
    for (int code = 0; code < 256; ++code) {
      const VTermScreenCell c = terminal.cell(code / 64, code % 64);
      const uint32_t want = code == 0 ? ' ' : cp437ToUnicode(static_cast<uint8_t>(code));
      // libvterm gives 0 for a cell without a character, which looks the same as a space.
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
  config.palette = "terminal";
  start("xterm-256color", config);
  ASSERT_EQ(host->colourMode(), ColourMode::Terminal16);
  fillGlyphTable(screen);
  host->present(screen, display);
  // PC blue (1) is the terminal's blue (4), PC brown (6) its yellow (3).
  constexpr int kAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  ASSERT_TRUE(terminal.waitFor([&] { return terminal.cell(3, 63).chars[0] == 0xA0; }));
  // kAnsi swaps bits 0 and 2, since the PC counts blue as 1 and red as 4 and the terminal the
  // other way round: 6 (110) becomes 3 (011), and 9 becomes 12 with the bright bit kept. The
  // glyphs are not compared again here.
  EXPECT_TRUE(terminal.waitFor([&] {
    for (int code = 1; code < 256; ++code) {
      const VTermScreenCell c = terminal.cell(code / 64, code % 64);
      const bool blank = code == 32 || code == 255;
      if ((!blank && fgIndex(c) != kAnsi[code % 16]) || bgIndex(c) != kAnsi[(code / 16) % 8]) {
        ADD_FAILURE() << "code " << code << " fg " << fgIndex(c) << " bg " << bgIndex(c);
        return true;
      }
    }
    return true;
  }));
}

TEST_F(HostOnPty, EightColourTerminalShowsBrightInBold) {
  start("xterm");
  ASSERT_EQ(host->colourMode(), ColourMode::Terminal8);
  // 1Eh is foreground 14 on background 1. Eight colours have no 14, so it is shown as its dark
  // partner 6, the terminal's 3, in bold; PC blue is the terminal's 4.
  screen.at(0, 1, 1) = Cell{'A', 0x1E};  // yellow on blue
  screen.at(0, 1, 2) = Cell{'B', 0x06};  // brown on black
  host->present(screen, display);
  ASSERT_TRUE(terminal.waitFor([&] { return terminal.cell(0, 1).chars[0] == 'B'; }));
  EXPECT_TRUE(terminal.waitFor([&] {
    const VTermScreenCell a = terminal.cell(0, 0), b = terminal.cell(0, 1);
    EXPECT_TRUE(a.attrs.bold);
    // The mask accepts 11 as well as 3, since a terminal may show bold text in the bright colour.
    EXPECT_EQ(fgIndex(a) & 7, 3);
    EXPECT_EQ(bgIndex(a), 4);
    EXPECT_FALSE(b.attrs.bold);
    EXPECT_EQ(fgIndex(b), 3);
    return true;
  }));
}

TEST_F(HostOnPty, HostBlinkHidesAndShowsTheForeground) {
  start("xterm-256color");
  screen.at(0, 1, 1) = Cell{'B', 0x8F};  // blinking
  screen.at(0, 1, 2) = Cell{'S', 0x0F};  // steady
  host->present(screen, display);
  bool sawLit = false, sawDark = false, steadyMoved = false;
  // Long enough to see the character both lit and dark. The loop looks about every 40 ms, so a
  // phase is not missed between two looks.
  const double end = pty::monotonicSeconds() + 0.8;
  KeyBuffer keys;
  while (pty::monotonicSeconds() < end) {
    host->waitUntil(pty::monotonicSeconds() + 0.04);  // the idle wait drives the blink
    terminal.waitFor([&] {
      const uint32_t b = terminal.cell(0, 0).chars[0], s = terminal.cell(0, 1).chars[0];
      if (b == 'B') sawLit = true;
      if (b == 0 || b == ' ') sawDark = true;
      // An empty cell does not count, since the first picture may not have arrived yet.
      if (s != 'S' && s != 0) steadyMoved = true;
      return true;
    });
  }
  EXPECT_TRUE(sawLit);
  EXPECT_TRUE(sawDark);
  EXPECT_FALSE(steadyMoved);
}

TEST_F(HostOnPty, TerminalBlinkAndNoBlink) {
  // Each mode gets a terminal and a host of its own, because the host takes its settings when it
  // is made. The fixture's own host stays null.
  for (const std::string mode : {"terminal", "off"}) {
    PtyTerminal term{25, 80};
    setenv("TERM", "xterm-256color", 1);
    TerminalConfig config;
    config.blink = mode;
    config.inFd = config.outFd = term.openForHost();
    config.handleSignals = false;
    TerminalHost h(config);
    screen.at(0, 1, 1) = Cell{'B', 0x8F};
    h.present(screen, display);
    // Gives a blink driven by the host the time to hide the B; with these two modes it has to
    // stay.
    h.waitUntil(pty::monotonicSeconds() + 0.5);
    EXPECT_TRUE(term.waitFor([&] {
      // The character has to be there and the terminal's blink attribute has to match: set for
      // "terminal", clear for "off".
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
  // The display counts from 1 and libvterm from 0, so row 5 is expected as 4, and column 81, held
  // at 80, as 79.
  display.cursorCol = 81;  // a pending wrap shows in column 80
  host->present(screen, display);
  EXPECT_TRUE(terminal.waitFor([&] {
    return terminal.cursorVisible() && terminal.cursor().row == 4 && terminal.cursor().col == 79;
  }));
  display.cursorVisible = false;
  host->present(screen, display);
  EXPECT_TRUE(terminal.waitFor([&] { return !terminal.cursorVisible(); }));
}

TEST_F(HostOnPty, UnchangedPictureWritesNothing) {
  start("xterm-256color");
  fillGlyphTable(screen);
  host->present(screen, display);
  ASSERT_TRUE(terminal.waitFor([&] { return terminal.cell(3, 63).chars[0] == 0xA0; }));
  // Lets the last bytes of the first picture come in before the count is taken; otherwise they
  // would look like output of the second present().
  terminal.pump(0.1);
  const long long before = terminal.bytes();
  host->present(screen, display);
  terminal.pump(0.1);
  EXPECT_EQ(terminal.bytes(), before);
}

TEST_F(HostOnPty, ShakeMovesThePictureAndPutsItBack) {
  // Runs when output reaches the terminal and counts the times the X is not in its place, which
  // catches moves too short for the test's own thread to see.
  start("xterm-256color", {}, [&] {
    if (terminal.cell(10, 20).chars[0] != 'X') ++misplaced;
  });
  screen.at(0, 11, 21) = Cell{'X', 0x0E};
  display.scanLines = 350;
  host->present(screen, display);
  ASSERT_TRUE(terminal.waitFor([&] { return terminal.cell(10, 20).chars[0] == 'X'; }));
  // Output that came before the X was drawn has been counted too, so the shake is measured from
  // here.
  const int before = misplaced;
  const double start = pty::monotonicSeconds();
  // 32767 writes within 1.2 s leave about 37 microseconds for each, so the host cannot draw or
  // wait on every one. The 0 written afterwards puts the picture back.
  for (int i = 1; i <= 32767; ++i) host->crtWrite(8, i % 256);
  host->crtWrite(8, 0);
  host->present(screen, display);
  const double took = pty::monotonicSeconds() - start;
  EXPECT_LE(took, 1.2);
  EXPECT_TRUE(terminal.waitFor([&] { return terminal.cell(10, 20).chars[0] == 'X'; }));
  // At least one piece of output must have shown the X elsewhere, or a host that ignores the shake
  // would pass.
  EXPECT_GT(misplaced.load(), before);
}

// ---------------------------------------------------------------- qor itself

class QorOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.touch("A.QOR");
    dir.touch("\x01\x03\xDB.QOR");  // the listing shows these bytes as ☺♥█
    dir.touch("TUNE.MID");
  }
  TempDir dir;
};

TEST_F(QorOnPty, PromptsTitleAndLineEditingAsAPlayerSeesThem) {
  PtyTerminal t(25, 80);
  t.spawn({kQor}, dir.path);
  ASSERT_TRUE(t.waitForText("Enter World File Name (No .QOR Extention)")) << t.screenText();
  ASSERT_TRUE(t.waitForText("-->"));
  EXPECT_NE(t.screenText().find("\u263A\u2665\u2588     .QOR"), std::string::npos)
      << t.screenText();
  // Typed text with the arrows and the xterm-style Home/End, Backspace from ^? and ^H.
  t.send("ab\x1b[DX");  // a X b, the cursor before b
  t.send("\x1b[HY");    // Home
  t.send(
      "\x1b[F"
      "Zq\x7f");       // End, then q rubbed out with ^?
  t.send("w\x08");     // and w with ^H
  // The two bytes have to be joined into one character before it is turned into CP437; taken
  // singly they would type two.
  t.send("\xC3\xA9");  // é typed in UTF-8 is CP437 130
  ASSERT_TRUE(t.waitForText("-->YaXbZ\u00E9")) << t.screenText();
  int row = 0;
  for (; row < 25; ++row)
    if (t.rowText(row).rfind("-->", 0) == 0) break;
  // Without a prompt row the loop ends at 25, which is no row of the terminal.
  ASSERT_LT(row, 25);
  // Column 3 is the first typed character, after the three of the arrow. With six characters
  // typed, the cursor stands in column 9.
  const VTermScreenCell c = t.cell(row, 3);
  EXPECT_EQ(fgIndex(c), 248);  // light grey
  EXPECT_EQ(bgIndex(c), 16);   // on black
  EXPECT_TRUE(t.cursorVisible());
  EXPECT_EQ(t.cursor().row, row);
  EXPECT_EQ(t.cursor().col, 9);
  // With echo on the terminal would print the keys as well as the game, and in line mode they
  // would not arrive before Enter.
  const struct termios inGame = t.termiosNow();
  EXPECT_FALSE(inGame.c_lflag & ECHO);
  EXPECT_FALSE(inGame.c_lflag & ICANON);

  // One Del for each of the six characters, so that the name sent next stands alone on the line.
  t.send("\x1b[H\x1b[3~\x1b[3~\x1b[3~\x1b[3~\x1b[3~\x1b[3~");  // Home, then Del empties the line
  t.send("A\r");
  ASSERT_TRUE(t.waitForText("Enter MIDI File Name (No .MID Extention)"));
  // The directory holds no X.MID. The game still goes on to its title, so these tests need no
  // playable tune.
  t.send("x\r");
  ASSERT_TRUE(t.waitForText("Press any key to start QOR")) << t.screenText();
  EXPECT_EQ(t.rowText(0), "QOR Beta v 0.4.2");
  EXPECT_EQ(fgIndex(t.cell(0, 0)), 231);  // bright white
  EXPECT_EQ(bgIndex(t.cell(0, 0)), 16);
  EXPECT_FALSE(t.cursorVisible());
}

TEST_F(QorOnPty, FatalErrorRestoresTheTerminalAndLeavesTheReport) {
  PtyTerminal t(25, 80);
  // The directory NOWHERE does not exist. A world named on the command line skips the first
  // prompt, so the MIDI prompt comes first and the error after it.
  t.spawn({kQor, "NOWHERE/W"}, dir.path);
  ASSERT_TRUE(t.waitForText("Enter MIDI File Name"));
  t.send("x\r");
  ASSERT_TRUE(t.waitForText("Hit any key to return to system")) << t.screenText();
  EXPECT_NE(t.screenText().find("Path not found in module QOR      at address "),
            std::string::npos);
  t.pump(0.7);  // the report's pause swallows keys typed at once
  t.send(" ");
  // Waiting for the end comes first: the modes and the page are put back on the way out, and a
  // look before that could still find the game's.
  EXPECT_EQ(t.waitExit(), 1);
  EXPECT_TRUE(shellModes(t.termiosNow()));
  EXPECT_FALSE(t.altScreen());
  EXPECT_TRUE(t.cursorVisible());
  // The report stays on the terminal's own page after the end.
  EXPECT_NE(t.screenText().find("Path not found"), std::string::npos) << t.screenText();
  EXPECT_NE(t.screenText().find("Hit any key to return to system"), std::string::npos);
}

TEST_F(QorOnPty, QuitThroughTheExitScreenLeavesItsText) {
  PtyTerminal t(25, 80);
  t.spawn({kQor, "A"}, dir.path);
  ASSERT_TRUE(t.waitForText("Enter MIDI File Name"));
  t.send("x\r");
  ASSERT_TRUE(t.waitForText("Press any key to start QOR"));
  t.send(" ");
  // The pause lets the game take one answer before the next key arrives.
  for (const char* answer : {"k", "c", "n", "n"}) {
    t.pump(0.05);
    t.send(answer);
  }
  t.pump(0.05);
  t.send(" ");
  ASSERT_TRUE(t.waitForText("Quit")) << t.screenText();
  t.send("q");
  EXPECT_EQ(t.waitExit(), 0);
  EXPECT_TRUE(shellModes(t.termiosNow()));
  EXPECT_FALSE(t.altScreen());
  EXPECT_TRUE(t.cursorVisible());
  // The alternate screen has been left by now, so this text was written again to the terminal's
  // own page.
  EXPECT_EQ(t.rowText(0), "QOR Beta v 0.4.2");
  EXPECT_NE(t.screenText().find("Exiting."), std::string::npos) << t.screenText();
  EXPECT_EQ(fgIndex(t.cell(0, 0)), 231);  // in its own colours
}

TEST_F(QorOnPty, SignalsEndTheGameWithTheTerminalRestored) {
  // A program ended by a signal is reported as 128 plus its number, as shells do; Ctrl-C is
  // SIGINT, 2, and gives 130.
  struct Case {
    const char* name;
    int signal;  // sent with kill(), or 0 for Ctrl-C typed
    int status;
  } cases[] = {
      {"Ctrl-C", 0, 130},
      {"SIGTERM", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", SIGHUP, 128 + SIGHUP},
      {"SIGSEGV", SIGSEGV, 128 + SIGSEGV},
      {"SIGABRT", SIGABRT, 128 + SIGABRT},
      // Every other signal whose default action ends a program.
      {"SIGQUIT", SIGQUIT, 128 + SIGQUIT},
      {"SIGILL", SIGILL, 128 + SIGILL},
      {"SIGTRAP", SIGTRAP, 128 + SIGTRAP},
      {"SIGBUS", SIGBUS, 128 + SIGBUS},
      {"SIGFPE", SIGFPE, 128 + SIGFPE},
      {"SIGUSR1", SIGUSR1, 128 + SIGUSR1},
      {"SIGUSR2", SIGUSR2, 128 + SIGUSR2},
      {"SIGPIPE", SIGPIPE, 128 + SIGPIPE},
      {"SIGALRM", SIGALRM, 128 + SIGALRM},
      {"SIGXCPU", SIGXCPU, 128 + SIGXCPU},
      {"SIGXFSZ", SIGXFSZ, 128 + SIGXFSZ},
      {"SIGVTALRM", SIGVTALRM, 128 + SIGVTALRM},
      {"SIGPROF", SIGPROF, 128 + SIGPROF},
      {"SIGSYS", SIGSYS, 128 + SIGSYS},
  };
  for (const Case& c : cases) {
    PtyTerminal t(25, 80);
    t.spawn({kQor}, dir.path);
    ASSERT_TRUE(t.waitForText("-->")) << c.name;
    // The game's modes have to be on before the signal is sent, or finding the shell's modes
    // afterwards would prove nothing.
    ASSERT_FALSE(t.termiosNow().c_lflag & ECHO) << c.name;
    // Ctrl-C goes in as a typed byte, the way a player sends it, while the others go straight to
    // the process.
    if (c.signal == 0)
      t.send("\x03");
    else
      kill(t.pid(), c.signal);
    EXPECT_EQ(t.waitExit(), c.status) << c.name;
    EXPECT_TRUE(shellModes(t.termiosNow())) << c.name;
    EXPECT_TRUE(t.cursorVisible()) << c.name;
    EXPECT_FALSE(t.altScreen()) << c.name;
  }
}

TEST_F(QorOnPty, ASoundFileOnAFullDiskFailsTheRunAfterTheTerminalIsBack) {
  // /dev/full can be opened but fails writes with "no space left". The link gives it an ordinary
  // file name for the option.
  fs::create_symlink("/dev/full", dir.path / "full.wav");
  PtyTerminal t(25, 80);
  t.spawn({kQor, "--audio=wav:full.wav", "A"}, dir.path);
  ASSERT_TRUE(t.waitForText("Enter MIDI File Name"));
  t.send("x\r");
  ASSERT_TRUE(t.waitForText("Press any key to start QOR"));
  t.send(" ");
  for (const char* answer : {"k", "c", "n", "y", " "}) {
    t.pump(0.05);
    t.send(answer);
  }
  ASSERT_TRUE(t.waitForText("Quit")) << t.screenText();
  t.send("q");
  // Unlike the 1 of a fatal error in the game: the game itself ended normally through its exit
  // screen.
  EXPECT_EQ(t.waitExit(), 2);
  EXPECT_TRUE(shellModes(t.termiosNow()));
  EXPECT_FALSE(t.altScreen());
  // The line comes after the game's last screen, on the terminal's own page.
  const std::string text = t.screenText();
  EXPECT_NE(text.find("qor: cannot write the sound file"), std::string::npos) << text;
  // find() gives the largest value for a missing text, so a lost "Exiting." fails here as well.
  EXPECT_LT(text.find("Exiting."), text.find("qor: cannot write the sound file")) << text;
}

TEST_F(QorOnPty, AFifoAsTheWorldIsAFileErrorAndCtrlCEndsTheReport) {
  // Opening a FIFO without a writer would wait for good, with Ctrl-C
  // swallowed: it is refused at once, and one Ctrl-C ends the report.
  ASSERT_EQ(::mkfifo((dir.path / "PIPE.QOR").c_str(), 0644), 0);
  PtyTerminal t(25, 80);
  t.spawn({kQor, "PIPE"}, dir.path);
  ASSERT_TRUE(t.waitForText("Enter MIDI File Name"));
  t.send("x\r");
  ASSERT_TRUE(t.waitForText("Path/File access error in module QOR")) << t.screenText();
  t.send("\x03");
  // 130 and not the 1 of a report ended by a key: Ctrl-C ends the program by itself.
  EXPECT_EQ(t.waitExit(), 130);
  EXPECT_TRUE(shellModes(t.termiosNow()));
  EXPECT_FALSE(t.altScreen());
}

TEST_F(QorOnPty, AClosedTerminalEndsTheGameWithoutHanging) {
  // The window closes under the game, at the prompt and in play: writes to
  // the terminal fail from then on, and the game ends as on a hangup.
  for (const bool inPlay : {false, true}) {
    PtyTerminal t(25, 80);
    t.spawn({kQor, "A"}, dir.path);
    ASSERT_TRUE(t.waitForText("Enter MIDI File Name"));
    // The answers lead past the title into the game, and "Quit" on the screen shows that it has
    // got there before the terminal goes away.
    if (inPlay) {
      t.send("x\r");
      ASSERT_TRUE(t.waitForText("Press any key to start QOR"));
      t.send(" ");
      for (const char* answer : {"k", "c", "n", "n", " "}) {
        t.pump(0.05);
        t.send(answer);
      }
      ASSERT_TRUE(t.waitForText("Quit")) << t.screenText();
    }
    t.hangUp();
    // Both cases expect 129, the status of a SIGHUP.
    EXPECT_EQ(t.waitExit(), 128 + SIGHUP) << (inPlay ? "in play" : "at the prompt");
  }
}

TEST_F(QorOnPty, ContinuingAfterAStopFromOutsidePutsTheGameModesBack) {
  PtyTerminal t(25, 80);
  t.spawn({kQor}, dir.path);
  ASSERT_TRUE(t.waitForText("-->")) << t.screenText();
  // SIGSTOP cannot be caught, so the game has no chance to put the shell's modes back before it
  // stops.
  ASSERT_EQ(kill(t.pid(), SIGSTOP), 0);
  t.pump(0.1);
  // What a shell does while the job is stopped: its own modes, and text of
  // its own over the picture.
  struct termios shell = t.termiosNow();
  shell.c_lflag |= ECHO | ICANON;
  // Both ends of a pseudo-terminal share one set of modes, so a change through the master is what
  // the game finds when it continues.
  ASSERT_EQ(tcsetattr(t.master(), TCSANOW, &shell), 0);
  // Makes sure the change took; otherwise the wait after SIGCONT would succeed at once without the
  // game doing anything.
  ASSERT_TRUE(shellModes(t.termiosNow()));
  ASSERT_EQ(kill(t.pid(), SIGCONT), 0);
  ASSERT_TRUE(t.waitFor([&] { return !shellModes(t.termiosNow()); })) << "modes not put back";
  // The wait above ends as soon as one of the two flags is off, so both are checked here.
  EXPECT_FALSE(t.termiosNow().c_lflag & ECHO);
  EXPECT_FALSE(t.termiosNow().c_lflag & ICANON);
  // Keys reach the game one by one again, without Enter.
  t.send("ab");
  EXPECT_TRUE(t.waitForText("-->ab")) << t.screenText();
  t.send("\x03");
  EXPECT_EQ(t.waitExit(), 130);
  EXPECT_TRUE(shellModes(t.termiosNow()));
}

TEST_F(QorOnPty, SmallTerminalShowsTheNoticeAndAResizeRedraws) {
  PtyTerminal t(20, 60);
  t.spawn({kQor}, dir.path);
  const std::string notice = "QOR needs an 80 x 25 terminal (this one is 60 x 20)";
  ASSERT_TRUE(t.waitForText(notice)) << t.screenText();
  // The constructor takes rows first, the notice names columns first. The notice is 51 characters
  // long, so (60 - 51) / 2 gives 4 blanks before it, on the middle row of 20.
  EXPECT_EQ(t.rowText(10), std::string((60 - notice.size()) / 2, ' ') + notice);
  // Typed while the notice hides the prompt. The keys must not be lost: they show up after the
  // resize below without being sent again.
  t.send("ab");  // the game goes on underneath
  t.pump(0.2);
  EXPECT_EQ(t.screenText().find("-->"), std::string::npos);
  t.resize(25, 80);
  ASSERT_TRUE(t.waitForText("-->ab")) << t.screenText();
  EXPECT_NE(t.screenText().find("Enter World File Name"), std::string::npos);
  EXPECT_EQ(t.screenText().find("QOR needs"), std::string::npos);
  // One side too small is enough: 100 columns are plenty, but 24 rows are one short.
  t.resize(24, 100);
  EXPECT_TRUE(t.waitForText("(this one is 100 x 24)")) << t.screenText();
}

}  // namespace
}  // namespace qor
