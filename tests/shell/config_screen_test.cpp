// The configuration screen through scripted keys on the headless host.
#include <fstream>

#include "console/joined.h"
#include "shell/shell.h"
#include "support/shell_helpers.h"

namespace qor::test {
namespace {

struct QuestionRow {
  int row, colour, markCol;
  const char* text;
};
const QuestionRow kRows[4] = {
    {9, 14, 47, "  Game controller:  K)eyboard,  K)eyboard ;)? "},
    {12, 10, 36, "  Video mode:  C)olor,  C)olor ;)? "},
    {15, 11, 28, "  MIDI Music:  Y)es,  N)o? "},
    {18, 12, 28, "  PC Speaker:  Y)es,  N)o? "},
};

// Enters the screen as start-up does: bright white on black in force.
std::optional<int> runConfig(ShellRig& rig) {
  return rig.run([](Game& g) {
    g.console.setColour(15, 0);
    configScreen(g);
  });
}

void expectFixedRows(const Page& p) {
  EXPECT_TRUE(textAt(p, 2, 1, std::string(34, ' ') + "<=-  QOR  -=>", attr(15, 0)));
  EXPECT_TRUE(textAt(p, 3, 1, std::string(34, ' ') + "Version 0.4.2", attr(14, 0)));
  EXPECT_TRUE(textAt(p, 4, 1, std::string(30, ' '), attr(14, 0)));
  EXPECT_NE(p[3][30].ch, ' ') << "the credit text starts in column 31";
  EXPECT_TRUE(textAt(p, 7, 1, repeat(29, '=') + " ", attr(1, 0)));
  EXPECT_TRUE(textAt(p, 7, 31, "Game Configuration", attr(15, 0)));
  EXPECT_TRUE(textAt(p, 7, 49, joined(" ", repeat(31, '=')), attr(1, 0)));
  EXPECT_TRUE(textAt(p, 22, 1, repeat(80, '='), attr(1, 0)));
  for (int c = 1; c <= 59; ++c) EXPECT_EQ(p[22][c - 1].attr, attr(15, 0)) << "row 23 col " << c;
  EXPECT_TRUE(textAt(p, 23, 60, "Press ", attr(15, 0)));
  EXPECT_TRUE(textAt(p, 23, 66, "ESC", attr(0, 7)));
  EXPECT_TRUE(textAt(p, 23, 69, " to abort", attr(15, 0)));
}

// The screen after each number of answers: the answered questions show
// their echo, the open one its blinking mark, the later ones nothing yet.
TEST(ConfigScreen, ShowsEachQuestionInTurnWithEchoAndMark) {
  const char* answers = "kcny";
  for (int given = 0; given <= 4; ++given) {
    SCOPED_TRACE("answers given: " + std::to_string(given));
    ShellRig rig(std::string(answers, static_cast<size_t>(given)));
    EXPECT_FALSE(runConfig(rig).has_value());
    ASSERT_TRUE(rig.waiting());
    const Page& p = rig.screen();
    expectFixedRows(p);
    for (int q = 0; q < 4; ++q) {
      const QuestionRow& r = kRows[q];
      if (q < given) {
        EXPECT_TRUE(textAt(p, r.row, 1, r.text, attr(r.colour, 0)));
        EXPECT_TRUE(textAt(p, r.row, r.markCol, std::string(1, answers[q]), attr(r.colour, 0)));
      } else if (q == given) {
        EXPECT_TRUE(textAt(p, r.row, 1, r.text, attr(r.colour, 0)));
        EXPECT_TRUE(textAt(p, r.row, r.markCol, "_", attr(23, 0)));
      } else {
        EXPECT_TRUE(textAt(p, r.row, 1, std::string(80, ' '), attr(15, 0)));
      }
    }
    if (given == 4) {
      // No prompt for the last wait; the cursor waits in the top-left cell.
      EXPECT_EQ(rig.console().screen().cursorRow, 1);
      EXPECT_EQ(rig.console().screen().cursorCol, 1);
      for (int row : {19, 20, 21})
        EXPECT_TRUE(textAt(p, row, 1, std::string(80, ' '), attr(15, 0)));
    }
  }
}

TEST(ConfigScreen, RefusedKeysAndArrowsKeepTheQuestionOpen) {
  // A refused letter, an arrow (echoed as a blank and the glyph of scan code
  // 72) and a letter of the next question; then K in upper case.
  ShellRig rig("x{Up}cK");
  EXPECT_FALSE(runConfig(rig).has_value());
  ASSERT_TRUE(rig.waiting());
  const Page& p = rig.screen();
  EXPECT_TRUE(textAt(p, 9, 47, "K", attr(14, 0)));
  EXPECT_TRUE(textAt(p, 9, 48, "H", attr(14, 0))) << "the arrow's second character stays";
  EXPECT_TRUE(textAt(p, 12, 36, "_", attr(23, 0))) << "the second question is open";
  EXPECT_TRUE(textAt(p, 15, 1, std::string(30, ' '), attr(15, 0)));
}

TEST(ConfigScreen, RefusesTheOtherQuestionsLetter) {
  ShellRig rig("kk{Right}");
  runConfig(rig);
  ASSERT_TRUE(rig.waiting());
  EXPECT_TRUE(textAt(rig.screen(), 12, 36, "_", attr(23, 0)));
  EXPECT_TRUE(textAt(rig.screen(), 12, 37, "M", attr(10, 0)));  // scan code 77 of the arrow
  EXPECT_TRUE(textAt(rig.screen(), 15, 1, std::string(30, ' '), attr(15, 0)));
}

TEST(ConfigScreen, LastTwoAnswersSetTheSwitches) {
  struct Case {
    const char* keys;
    float music, speaker;
  } cases[] = {
      {"kcyy ", 1, 1},
      {"kcyn ", 1, 0},
      {"kcny ", 0, 1},
      {"kcnn ", 0, 0},
      {"KCYN ", 1, 0},
      {"KCNY ", 0, 1},
      {"kcq{Up}Yx{Enter}N ", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ShellRig rig(c.keys);
    rig.state().musicEnabled = 7;  // set on every call, whatever it held
    rig.state().speakerEnabled = 7;
    EXPECT_FALSE(runConfig(rig).has_value());
    EXPECT_FALSE(rig.waiting()) << "returns after the last key";
    EXPECT_EQ(rig.state().musicEnabled, c.music);
    EXPECT_EQ(rig.state().speakerEnabled, c.speaker);
  }
}

TEST(ConfigScreen, EscAtAnyQuestionEndsTheProgramCleanly) {
  for (const char* before : {"", "k", "kc", "kcy"}) {
    SCOPED_TRACE(std::string("answers before Esc: ") + before);
    TempDir dir;
    const auto world = dir.path() / "W.QOR";
    ShellRig rig(std::string(before) + "{Esc}");
    rig.console().openWorldFile(world.string());
    ASSERT_TRUE(fileIsOpen(world));
    const auto status = runConfig(rig);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(fileIsOpen(world));
    for (int row = 1; row <= 24; ++row)
      EXPECT_TRUE(textAt(rig.screen(), row, 1, std::string(80, ' '), attr(7, 0)));
  }
}

}  // namespace
}  // namespace qor::test
