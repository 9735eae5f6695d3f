// The help window and the exit screen.
#include "shell/shell.h"
#include "support/shell_helpers.h"

namespace qor::test {
namespace {

// Runs the help window and the exit screen on a ShellRig with scripted keys, then compares the
// page left behind cell by cell, text and attribute. The help tests split the window in two:
// expectFrame covers what stays put, expectBlockAt the text block that slides with helpTop, and
// the opening and arrow tests need both to cover the whole window. The exit test passes no keys,
// because that screen must end the program by itself, and it also looks at the world file and the
// music clock.
const std::string kBlue45(45, ' ');
const char* kFixedLines[3] = {" No QOR Help file yet, Tervald is in the", "process of writing one.",
                              "          *NOTE: VEK Cheats Work!*"};

// Ten groups of four characters make 40, so a row written from column 12 ends at column 51. It
// therefore fits between the marks at columns 8 and 52 when the block's first row lands on row 12.
std::string diamonds() {
  std::string s;
  for (int i = 0; i < 10; ++i) s += "\x04   ";
  return s;
}

std::optional<int> openHelp(ShellRig& rig) {
  // Starts from 1 so that the 0 expected after Enter can only come from the help screen.
  rig.state().boardDrawn = 1;
  return rig.run([](Game& g) { helpScreen(g); });
}

void expectFrame(const Page& p) {
  const int black = attr(15, 0), blue = attr(15, 1);
  EXPECT_TRUE(textAt(p, 3, 6, "\xC6\xD1" + repeat(45, 205) + "\xD1\xB5", black));
  EXPECT_TRUE(textAt(p, 5, 6, " \xC6" + repeat(45, 205) + "\xB5 ", black));
  EXPECT_TRUE(textAt(p, 21, 6, "\xC6\xCF" + repeat(45, 205) + "\xCF\xB5", black));
  for (int row = 4; row <= 20; ++row) {
    if (row == 5) continue;
    SCOPED_TRACE("frame row " + std::to_string(row));
    EXPECT_TRUE(textAt(p, row, 6, " \xB3", black));
    EXPECT_TRUE(textAt(p, row, 53, "\xB3 ", black));
    if (row == 12) {
      EXPECT_TRUE(textAt(p, row, 8, "\xAF", attr(12, 1)));
      EXPECT_TRUE(textAt(p, row, 52, "\xAE", attr(12, 1)));
    } else if (row != 4) {
      // The shift leaves background and blink bit, whatever the text colour: yellow on blue is
      // 0x1E, which gives 1. The text itself is left to expectBlockAt.
      for (int c = 8; c <= 52; ++c) EXPECT_EQ(p[row - 1][c - 1].attr >> 4, 1) << "col " << c;
    }
  }
  EXPECT_TRUE(textAt(p, 4, 8, repeat(19, ' '), blue));
  EXPECT_TRUE(textAt(p, 4, 27, "QOR Help", attr(14, 1)));
  EXPECT_TRUE(textAt(p, 4, 35, repeat(18, ' '), blue));
}

// The block's seven rows from `first`; every other window row blue blanks
// (row 12 keeping its marks), so nothing of an earlier place is left.
void expectBlockAt(const Page& p, int first) {
  for (int row = 6; row <= 20; ++row) {
    SCOPED_TRACE("window row " + std::to_string(row) + ", block from row " + std::to_string(first));
    // Offset within the block. Rows above it give a negative k and rows below it more than 6, and
    // both fall through to the blank check.
    const int k = row - first;
    // Row 12 has its marks in columns 8 and 52, so its blanks can only span 9 to 51.
    const int left = row == 12 ? 9 : 8, right = row == 12 ? 51 : 52;
    if (k == 0 || k == 6) {
      EXPECT_TRUE(textAt(p, row, 12, diamonds(), attr(14, 1)));
    } else if (k >= 1 && k <= 3) {
      EXPECT_TRUE(textAt(p, row, 11, kFixedLines[k - 1], attr(k == 3 ? 14 : 15, 1)));
    } else if (k == 4 || k == 5) {
      // The contact lines: from column 11 in their colour, ending by column
      // 52; blue blanks after them.
      int last = right;
      while (last > 11 && (p[row - 1][last - 1].ch == ' ' || p[row - 1][last - 1].ch == 0)) --last;
      // The wording is not fixed here, only that the line reaches at least column 21. Without this
      // an empty line would pass, as the colour loop would have almost nothing to check.
      EXPECT_GT(last, 20);
      for (int c = 11; c <= last; ++c)
        EXPECT_EQ(p[row - 1][c - 1].attr, attr(k == 4 ? 15 : 14, 1)) << c;
      // The rest of the row is bright white on blue even after the yellow line. With last at 40 on
      // row 14, that is 12 blanks in columns 41 to 52.
      EXPECT_TRUE(textAt(p, row, last + 1, repeat(right - last, ' '), attr(15, 1)));
    } else {
      EXPECT_TRUE(textAt(p, row, left, repeat(right - left + 1, ' '), attr(15, 1)));
    }
    if (row == 12) {
      EXPECT_TRUE(textAt(p, 12, 8, "\xAF", attr(12, 1)));
      EXPECT_TRUE(textAt(p, 12, 52, "\xAE", attr(12, 1)));
    }
  }
}

TEST(HelpScreen, OpensWithTheFrameAndTheBlockOnRows10To16) {
  ShellRig rig;
  rig.state().helpTop = 6;  // opening starts from 4 again
  EXPECT_FALSE(openHelp(rig).has_value());
  ASSERT_TRUE(rig.waiting());
  expectFrame(rig.screen());
  expectBlockAt(rig.screen(), 10);
  // Outside the window the screen is untouched.
  EXPECT_TRUE(textAt(rig.screen(), 3, 1, "     ", attr(7, 0)));
  EXPECT_TRUE(textAt(rig.screen(), 22, 6, repeat(49, ' '), attr(7, 0)));
}

TEST(HelpScreen, ArrowsMoveTheBlockAgainstTheirDirection) {
  std::string tenUp;
  // Ten presses overshoot the upper limit: helpTop goes from 4 to 7 in three and the other seven
  // are lost. That is why two Downs after them give 5 at once, with no surplus to work off first.
  for (int i = 0; i < 10; ++i) tenUp += "{Up}";
  struct Case {
    std::string keys;
    int helpTop;
  } cases[] = {
      {"{Up}", 5},
      {"{Up}{Up}{Up}", 7},
      {tenUp, 7},
      {"{Down}", 3},
      {"{Down}{Down}{Down}{Down}{Down}", 1},
      {tenUp + "{Down}{Down}", 5},
      {"{Up}{Up}x", 6},           // a letter leaves the block in place
      {"{Down} {Esc}{Left}", 3},  // so do Space, Escape and the other arrows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ShellRig rig(c.keys);
    openHelp(rig);
    ASSERT_TRUE(rig.waiting()) << "the window stays open";
    EXPECT_EQ(rig.state().helpTop, c.helpTop);
    expectFrame(rig.screen());
    // helpTop runs from 1 to 7, so the block starts on rows 7 to 13 and ends on rows 13 to 19,
    // inside the window's rows 6 to 20.
    expectBlockAt(rig.screen(), c.helpTop + 6);
  }
}

TEST(HelpScreen, EnterClosesAndAsksForTheBoardAgain) {
  ShellRig rig("{Up}{Up}{Enter}x");
  EXPECT_FALSE(openHelp(rig).has_value());
  EXPECT_FALSE(rig.waiting());
  EXPECT_EQ(rig.state().boardDrawn, 0);
  EXPECT_EQ(rig.state().helpTop, 6);
  EXPECT_EQ(rig.state().keyInput, "\r");
  EXPECT_EQ(rig.console().screen().attribute, attr(15, 0));
  EXPECT_EQ(rig.console().keys().size(), 0u);  // "x" has not been typed yet
}

// Indexed by row - 1. An empty string demands a blank row, while nullptr marks a row whose wording
// is not compared, only its first cell and colour.
const char* kExitLines[19] = {
    "QOR Beta v 0.4.2",
    nullptr,
    "",
    "",
    "",
    "",
    "MANY thanks to Kex for the Screen mode help that",
    "enabled me to get rid of those black lines.",
    "",
    "Comments/Questions?",
    nullptr,
    nullptr,
    "",
    "Don't worry, the Final version will not contain",
    "a message like this at the end.",
    "",
    "(Maybe...)",
    "",
    "Exiting.",
};

TEST(ExitScreen, WritesTheClosingTextAndEndsNormally) {
  for (float music : {0.0f, 1.0f}) {
    SCOPED_TRACE("musicEnabled " + std::to_string(music));
    TempDir dir;
    const auto world = dir.path() / "W.QOR";
    ShellRig rig;
    rig.console().openWorldFile(world.string());
    // An odd colour and some leftover text, so the blanks in bright white on black expected below
    // prove that the screen was cleared in its own colour.
    rig.console().setColour(4, 2);
    rig.console().writeLine("left over from the board");
    rig.state().musicEnabled = music;
    rig.state().midiStartTime = 500;  // as if the music played
    const auto status = rig.run([](Game& g) { exitScreen(g); });
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(rig.waiting()) << "no key is awaited";
    EXPECT_FALSE(fileIsOpen(world));
    EXPECT_EQ(rig.state().midiStartTime, music == 1 ? 0.0f : 500.0f)
        << "the music is stopped only when enabled";
    const Page& p = rig.screen();
    for (int row = 1; row <= 24; ++row) {
      SCOPED_TRACE("row " + std::to_string(row));
      const int a = row == 17 ? attr(1, 0) : attr(15, 0);
      if (row <= 19 && kExitLines[row - 1]) {
        const std::string line = kExitLines[row - 1];
        EXPECT_TRUE(textAt(p, row, 1, line, a));
        // The blanks after the text keep bright white even on row 17: "(Maybe...)" takes 10 cells
        // in blue, and the 70 from column 11 on must have attr(15, 0).
        EXPECT_TRUE(textAt(p, row, 1 + static_cast<int>(line.size()),
                           std::string(80 - line.size(), ' '), attr(15, 0)));
      } else if (row <= 19) {
        EXPECT_NE(p[row - 1][0].ch, ' ') << "a credit or contact line";
        EXPECT_EQ(p[row - 1][0].attr, a);
      } else {
        EXPECT_TRUE(textAt(p, row, 1, std::string(80, ' '), attr(15, 0)));
      }
    }
  }
}

}  // namespace
}  // namespace qor::test
