// The configuration screen: four one-key questions at start-up; the last two
// set the MIDI music and PC-speaker switches.
#include <string>

#include "shell/shell.h"
#include "world/game.h"

namespace qor {

namespace {

struct Question {
  int row;
  int colour;
  const char* text;
  // One-based column right after the text, which is printed from column 1: the first question has
  // 46 characters, so 47. The typed key then lands on the "_" cursor.
  int markCol;
  const char* accepted;  // the letters accepted, in either case
};

// The order matters: configScreen pairs each entry with the moment at the same index and reads
// answers 2 and 3 as music and speaker.
constexpr Question kQuestions[4] = {
    {9, 14, "  Game controller:  K)eyboard,  K)eyboard ;)? ", 47, "k"},
    {12, 10, "  Video mode:  C)olor,  C)olor ;)? ", 36, "c"},
    {15, 11, "  MIDI Music:  Y)es,  N)o? ", 28, "yn"},
    {18, 12, "  PC Speaker:  Y)es,  N)o? ", 28, "yn"},
};

// A key of any length but one is refused, which covers two-character extended keys such as the
// arrows. The list must be in lower case, since the upper-case form is computed from it: 'k' - 'a'
// + 'A' is 'K'.
bool accepted(const Question& q, const std::string& key) {
  if (key.size() != 1) return false;
  for (const char* p = q.accepted; *p; ++p)
    if (key[0] == *p || key[0] == *p - 'a' + 'A') return true;
  return false;
}

bool isYes(const std::string& key) { return key == "y" || key == "Y"; }

// Esc at a question ends the program at once, as a normal end.
[[noreturn]] void abortProgram(Game& g) {
  g.console.setColour(7, 0);
  g.console.clearScreen();
  g.console.closeWorldFile();
  throw ProgramExit{0};
}

void writeFixedRows(Console& c) {
  // Row 2 keeps the colour the title text left in force.
  c.moveCursor(2, 1);
  c.writeLine(std::string(34, ' ') + "<=-  QOR  -=>");
  c.moveCursor(3, 1);
  c.setColour(14, 0);
  c.writeLine(std::string(34, ' ') + "Version 0.4.2");
  c.moveCursor(4, 1);
  c.setColour(14, 0);
  c.writeLine(std::string(30, ' ') + "by the QOR team");

  c.moveCursor(7, 1);
  c.setColour(1, 0);
  // 29 + 1 + 18 + 1 + 31 characters fill the 80 columns exactly.
  c.writeText(std::string(29, '=') + " ");
  c.setColour(15, 0);
  c.writeText("Game Configuration");
  c.setColour(1, 0);
  c.writeLine(" " + std::string(31, '='));

  c.moveCursor(22, 1);
  c.setColour(1, 0);
  c.writeLine(std::string(80, '='));

  std::string credit = "QOR, a game by the QOR team";
  // Padding to 59 starts "Press " at column 60, and the whole row ends at column 77.
  credit.resize(59, ' ');
  c.moveCursor(23, 1);
  c.setColour(15, 0);
  c.writeText(credit + "Press ");
  c.setColour(0, 7);
  c.writeText("ESC");
  c.setColour(15, 0);
  c.writeLine(" to abort");
}

}  // namespace

void configScreen(Game& g) {
  Console& c = g.console;
  GameState& s = g.state;
  c.clearScreen();
  writeFixedRows(c);

  constexpr StartupMoment kMoments[4] = {StartupMoment::Controller, StartupMoment::VideoMode,
                                         StartupMoment::Music, StartupMoment::Speaker};
  std::string answers[4];
  for (int n = 0; n < 4; ++n) {
    const Question& q = kQuestions[n];
    // Outside the retry loop, so an answer given ahead that is refused is not typed again and the
    // player is asked instead.
    typeAnswerAhead(g, kMoments[n]);
    // Each pass redraws the question, so the "_" covers a refused key.
    for (;;) {
      c.moveCursor(q.row, 1);
      c.setColour(q.colour);
      c.writeText(q.text);
      c.setColour(23);
      c.writeText("_");
      c.restUntilKey();
      const std::string key = c.pollKey();
      if (key.empty()) continue;
      if (key == "\x1b") abortProgram(g);
      c.setColour(q.colour);
      c.moveCursor(q.row, q.markCol);
      c.writeLine(key);
      if (accepted(q, key)) {
        answers[n] = key;
        break;
      }
    }
  }

  s.musicEnabled = isYes(answers[2]) ? 1 : 0;
  s.speakerEnabled = isYes(answers[3]) ? 1 : 0;

  c.moveCursor(1, 1);
  typeAnswerAhead(g, StartupMoment::LastWait);
  // The key is discarded, so Esc no longer aborts here.
  c.waitKey();
}

}  // namespace qor
