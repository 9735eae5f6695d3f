// The help screen (a framed window over the board with a text block the
// arrows move) and the exit screen (the closing text and the normal end).
#include <string>

#include "console/joined.h"
#include "music/midi_client.h"
#include "shell/shell.h"
#include "world/game.h"

namespace qor {

namespace {

std::string ch(int code) { return std::string(1, static_cast<char>(code)); }
std::string times(int n, int code) {
  return std::string(static_cast<size_t>(n), static_cast<char>(code));
}

// The five text rows of the help block, rows helpTop + 7 .. + 11, from
// column 11; the contact lines end by column 52, the edge of the blue area.
struct HelpLine {
  int colour;
  const char* text;
};
constexpr HelpLine kHelpLines[5] = {
    {15, " No QOR Help file yet, Tervald is in the"},
    {15, "process of writing one."},
    {14, "          *NOTE: VEK Cheats Work!*"},
    {15, " Questions? Ask the QOR team."},
    {14, " Mail: qor-team@example.org"},
};

// Row helpTop + 6 or + 12: ten times a mark (the diamond, or code 0 when
// erasing) and three blanks, each piece written by itself.
void markRow(Console& c, float row, int mark) {
  c.moveCursor(row, 12);
  for (int i = 0; i < 10; ++i) {
    c.writeText(ch(mark));
    if (i < 9)
      c.writeText("   ");
    else
      c.writeLine("   ");
  }
}

void drawBlock(Game& g) {
  Console& c = g.console;
  const float top = g.state.helpTop;
  c.moveCursor(4, 27);
  c.setColour(14, 1);
  c.writeLine("QOR Help");
  c.setColour(14, 1);
  markRow(c, top + 6, 4);
  for (int i = 0; i < 5; ++i) {
    c.moveCursor(top + 7 + static_cast<float>(i), 11);
    c.setColour(kHelpLines[i].colour, 1);
    c.writeLine(kHelpLines[i].text);
  }
  c.setColour(14, 1);
  markRow(c, top + 12, 4);
}

void eraseBlock(Game& g) {
  Console& c = g.console;
  const float top = g.state.helpTopPrev;
  c.setColour(15, 1);
  markRow(c, top + 6, 0);
  for (int i = 0; i < 5; ++i) {
    c.moveCursor(top + 7 + static_cast<float>(i), 11);
    c.writeLine(std::string(std::char_traits<char>::length(kHelpLines[i].text), ' '));
  }
  markRow(c, top + 12, 0);
}

// A frame row between the rules: " │", the 45 blue columns 8..52, "│ ".
void sideRow(Console& c, int row, bool middle) {
  c.moveCursor(row, 6);
  c.setColour(15, 0);
  c.writeText(joined(" ", ch(179)));
  if (middle) {
    c.setColour(12, 1);
    c.writeText(ch(175));
    c.setColour(15, 1);
    c.writeText(std::string(43, ' '));
    c.setColour(12, 1);
    c.writeText(ch(174));
  } else {
    c.setColour(15, 1);
    c.writeText(std::string(45, ' '));
  }
  c.setColour(15, 0);
  c.writeLine(ch(179) + " ");
}

void ruleRow(Console& c, int row, const std::string& text) {
  c.moveCursor(row, 6);
  c.setColour(15, 0);
  c.writeLine(text);
}

}  // namespace

void helpFrame(Game& g) {
  Console& c = g.console;
  for (int row = 3; row <= 21; ++row) {
    if (row == 3)
      ruleRow(c, row, ch(198) + ch(209) + times(45, 205) + ch(209) + ch(181));
    else if (row == 5)
      ruleRow(c, row, joined(" ", ch(198), times(45, 205), ch(181), " "));
    else if (row == 21)
      ruleRow(c, row, ch(198) + ch(207) + times(45, 205) + ch(207) + ch(181));
    else
      sideRow(c, row, row == 12);
  }
}

void helpKey(Game& g) {
  GameState& s = g.state;
  do {
    g.console.restUntilKey();
    s.keyInput = g.console.pollKey();
  } while (s.keyInput.empty());
  s.helpTopPrev = s.helpTop;
  if (s.keyInput.size() == 2) {
    const auto code = static_cast<uint8_t>(s.keyInput.back());
    if (code == 72) s.helpTop = s.helpTop + 1;
    if (code == 80) s.helpTop = s.helpTop - 1;
    if (s.helpTop < 1) s.helpTop = 1;
    if (s.helpTop > 7) s.helpTop = 7;
    return;
  }
  if (static_cast<uint8_t>(s.keyInput[0]) == 13) s.boardDrawn = 0;
}

void helpScreen(Game& g) {
  helpFrame(g);
  g.state.helpTop = 4;
  g.console.offerPromptKeys({{"\r"}, {}});  // a gamepad's "yes" closes it
  for (;;) {
    drawBlock(g);
    helpKey(g);
    if (g.state.boardDrawn == 0) {
      g.console.offerPromptKeys({});
      g.console.setColour(15, 0);
      return;
    }
    eraseBlock(g);
  }
}

void exitScreen(Game& g) {
  Console& c = g.console;
  c.setColour(15, 0);
  c.clearScreen();
  if (g.state.musicEnabled == 1) midiStop(g);
  const char* lines[19] = {
      "QOR Beta v 0.4.2",
      "Written by the QOR team",
      "",
      "",
      "",
      "",
      "MANY thanks to Kex for the Screen mode help that",
      "enabled me to get rid of those black lines.",
      "",
      "Comments/Questions?",
      "Ask the QOR team on the project's issue tracker",
      "or write to qor-team@example.org",
      "",
      "Don't worry, the Final version will not contain",
      "a message like this at the end.",
      "",
      "(Maybe...)",
      "",
      "Exiting.",
  };
  for (int i = 0; i < 19; ++i) {
    if (i == 16) c.setColour(1, 0);
    if (i == 17) c.setColour(15, 0);
    c.writeLine(lines[i]);
  }
  c.closeWorldFile();
  throw ProgramExit{0};
}

}  // namespace qor
