// The rules check, case by case: each small world gives its finding, and the
// game itself, run on the same world file, does what the finding says.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "rules.h"
#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"
#include "world/world_file.h"

namespace qor {
namespace {

using test::Exits;
using test::GameRun;
using test::makeWorld;
using test::TempDir;

// Reads one value from the game's own copy of the world after a run, while r.cell() and r.row()
// read the screen; several cases turn on the two disagreeing. The member pointer picks which of
// WorldMap's arrays is read (glyph and marker here). Board, row and column count from 1, with
// board 1 the north and 2 the south.
float mapAt(const GameRun& r, std::array<float, kMapSize> WorldMap::*field, int board, int row,
            int col) {
  // cellIndex takes floats, hence the casts; mapSlot turns its result into the array position, so
  // the two must be applied in this order.
  return (r.game->map.*field)[mapSlot(
      cellIndex(static_cast<float>(board), static_cast<float>(row), static_cast<float>(col)))];
}

// One small world, the finding it must give and a check of the played game. The entries are filled
// by position, so a new or moved member shifts each case below. The bare pointers must point at
// literals; text built at run time belongs in a std::string, as the scroll case does in `extra`.
struct Case {
  const char* name;
  std::vector<std::string> north, south;
  Exits exits;
  std::vector<std::string> extra;
  // The finding that must be there.
  tool::Severity severity;
  // Row 0 and column 0 stand for a finding about a whole board rather than one cell.
  int board, row, col;
  // Compared as a part of the message, so a case may quote just the telling piece, but that piece
  // has to match to the letter.
  const char* says;
  // Keys after the start-up, and what the game then shows.
  const char* keys;
  // May be left empty: the case then checks the findings and the game is not run.
  std::function<void(const GameRun&)> game;
};

// In the worlds below, the nth string is row n and its mth character column m, so a cell given in
// `extra` has to be counted against the drawn rows.
std::vector<Case> cases() {
  std::vector<Case> v;
  // The walk starts at row 22, column 11: Right to column 12, Down onto the control code at row
  // 23, Up off it again. It is the last key that makes the screen scroll, so without it the checks
  // would fail.
  for (int code : {10, 13, 31}) {
    // Leaving the cell on row 23 writes it as a line: the screen scrolls up,
    // and the wall drawn on row 5 now stands on row 4.
    v.push_back({"scroll",
                 {"", "", "", "", "    #", "", "", "", "", "", "",
                  "", "", "", "", "",      "", "", "", "", "", "          @"},
                 {},
                 {},
                 {"cell north 23 12 = " + std::to_string(code) + " white black"},
                 tool::Severity::kWarning,
                 1,
                 23,
                 12,
                 "scrolls the screen when the player leaves it",
                 "{Right}{Down}{Up}",
                 [](const GameRun& r) {
                   EXPECT_EQ(r.cell(4, 5).ch, 219) << "the wall moved up a row";
                   EXPECT_NE(r.cell(5, 5).ch, 219);
                   // The sidebar's name normally stands on row 2, where the "clear" case looks for
                   // it; finding it on row 1 shows that the whole screen moved, not just the
                   // board.
                   EXPECT_NE(r.row(1).find("QOR"), std::string::npos) << "the sidebar moved up";
                 }});
  }
  // From row 2, column 3 the player steps down onto the code and up off it, which blanks columns 3
  // to 8 and with them the wall at column 5. Down, Right, Right then leads to columns 3, 4 and 5
  // of row 3.
  v.push_back({"tab",
               {"", "  @", "    #"},
               {},
               {},
               {"cell north 3 3 = 9 white black"},
               tool::Severity::kWarning,
               1,
               3,
               3,
               "code 9 blanks columns 3 to 8 of this row when the player leaves it; the player "
               "then walks through what stood at column 5 until the board is drawn again",
               "{Down}{Up}{Down}{Right}{Right}",
               [](const GameRun& r) {
                 EXPECT_EQ(r.state().playerRow, 3);
                 EXPECT_EQ(r.state().playerCol, 5) << "the player stands where the wall is";
                 // The map still holds the wall although the player stands on it: what stops a
                 // step is what the screen shows, not what the map says.
                 EXPECT_EQ(mapAt(r, &WorldMap::glyph, 1, 3, 5), 219);
               }});
  // The first Right steps onto the code at column 3, the second leaves it for column 4 and clears
  // the screen, and the third enters column 5, where the wall is no longer drawn.
  v.push_back({"clear",
               {"", " @  #"},
               {},
               {},
               {"cell north 2 3 = 12 white black"},
               tool::Severity::kWarning,
               1,
               2,
               3,
               "code 12 clears the screen",
               "{Right}{Right}{Right}",
               [](const GameRun& r) {
                 EXPECT_EQ(r.state().playerCol, 5) << "through the wall";
                 EXPECT_EQ(r.row(2).find("QOR"), std::string::npos) << "the sidebar is gone";
               }});
  v.push_back({"bell",
               {"", " @"},
               {},
               {},
               {"cell north 2 3 = 7 white black"},
               tool::Severity::kWarning,
               1,
               2,
               3,
               "rings the bell at every draw of the board and each time the player leaves it, even "
               "with the speaker off",
               "{Right}{Left}",
               [](const GameRun& r) {
                 EXPECT_EQ(r.state().speakerEnabled, 0);
                 // Stepping onto the cell adds no bell; a third one here would mean that entering
                 // it rings too.
                 EXPECT_EQ(r.game->console.bells(), 2) << "the draw and the step off it";
               }});
  // The crossing reads the north board's heart at row 1, column 5 and
  // empties that cell of the south board: its door is gone.
  v.push_back({"crossing empties the landing cell",
               {"   #+#", "   ###", "", "", "", "", "", "", "", "", "",
                "",       "",       "", "", "", "", "", "", "", "", "    @"},
               {"    E", "", "", "", "", "", "", "", "         @"},
               {.south = 1},
               {},
               tool::Severity::kWarning,
               2,
               1,
               5,
               "a door here disappears when the player crosses the south edge of the north board "
               "at column 5",
               "{Down}{Down}",
               [](const GameRun& r) {
                 EXPECT_EQ(r.state().boardNumber, 2);
                 // A heart is worth 50 on top of the 100 the player starts with, as the 150 and
                 // 250 of the start cell cases also show.
                 EXPECT_EQ(r.state().health, 150) << "the north board's heart was taken";
                 // The heart was read from board 1 but the cell emptied is on board 2; the checks
                 // of both maps together pin down this mix-up of boards.
                 EXPECT_EQ(mapAt(r, &WorldMap::glyph, 2, 1, 5), 0);
                 EXPECT_NE(r.cell(1, 5).ch, 8);
                 EXPECT_EQ(mapAt(r, &WorldMap::glyph, 1, 1, 5), 3) << "the heart itself stays";
               }});
  // The key 'o' is colour 14, yellow, which would go to slot 7. The cell at the same place on the
  // south board is empty, so its colour 0 decides instead and the key lands in slot 1. keyHeld
  // counts from 0: slot 1 is keyHeld[0] and slot 7 is keyHeld[6].
  v.push_back({"crossing takes a key with the other board's colour",
               {"   #o#", "   ###", "", "", "", "", "", "", "", "", "",
                "",       "",       "", "", "", "", "", "", "", "", "    @"},
               {"", "", "", "", "", "", "", "", "         @"},
               {.south = 1},
               {},
               tool::Severity::kWarning,
               1,
               1,
               5,
               "takes this key with the colour of row 1, column 5 of the south board, which gives "
               "slot 1 (white) (that cell is empty)",
               "{Down}{Down}",
               [](const GameRun& r) {
                 EXPECT_EQ(r.state().boardNumber, 2);
                 EXPECT_EQ(r.state().keyHeld[0], 1) << "white";
                 EXPECT_EQ(r.state().keyHeld[6], 0) << "not yellow";
               }});
  // The first Down reaches row 23, the second tries the edge. The wall it meets is at row 1 of the
  // north board, the board being left. The south board must have no start cell here, since drawing
  // it would move the player there and off row 23, column 5.
  v.push_back({"a crossing onto a wall still changes board",
               {"    #", "", "", "", "", "", "", "", "", "", "",
                "",      "", "", "", "", "", "", "", "", "", "    @"},
               {"", "", "", "", "", "", "", "", "", "", "",     "",
                "", "", "", "", "", "", "", "", "", "", "    *"},
               {.south = 1},
               {},
               tool::Severity::kWarning,
               1,
               23,
               5,
               "crossing the south edge at column 5 meets this board's wall at row 1: the step is "
               "refused but the board still changes",
               "{Down}{Down}",
               [](const GameRun& r) {
                 EXPECT_EQ(r.state().boardNumber, 2);
                 EXPECT_EQ(r.state().playerRow, 23);
                 EXPECT_EQ(r.state().playerCol, 5);
                 EXPECT_EQ(r.state().gems, 1) << "the tick after the draw took the south gem";
               }});
  // No keys are needed beyond the start-up, because drawing the board already takes the heart. The
  // same world serves the next case, since a case names a single finding and this world gives two.
  v.push_back({"a start cell of an item",
               {},
               {},
               {},
               {"cell north 5 5 = 3 lightred black start"},
               tool::Severity::kWarning,
               1,
               5,
               5,
               "the start cell holds a heart: it is taken as soon as the board is drawn, and the "
               "cell loses its start marker",
               "",
               [](const GameRun& r) {
                 EXPECT_EQ(r.state().health, 150);
                 EXPECT_EQ(mapAt(r, &WorldMap::marker, 1, 5, 5), 0);
               }});
  v.push_back({"the player looks like an item",
               {},
               {},
               {},
               {"cell north 5 5 = 3 lightred black start"},
               tool::Severity::kWarning,
               1,
               5,
               5,
               "the player is drawn as a heart (code 3): every key that does not move the player "
               "is read as meeting a heart again",
               "  ",
               [](const GameRun& r) {
                 // 100 at the start, 50 for the heart under the player and 50 for each of the two
                 // Spaces.
                 EXPECT_EQ(r.state().health, 250) << "taken at the start and at each Space";
               }});
  // The first Right goes from column 58 to 59, the second over the edge. The finding is placed on
  // column 59, the cell the player leaves from, not on the start cell it leads to.
  v.push_back({"east and west lead back to the start cell",
               {"",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                std::string(57, ' ') + "@"},
               {},
               {.east = 1},
               {},
               tool::Severity::kWarning,
               1,
               23,
               59,
               "crossing the east edge leads back onto the north board, and drawing it puts the "
               "player on its start cell at row 23, column 58",
               "{Right}{Right}",
               [](const GameRun& r) {
                 EXPECT_EQ(r.state().exitWord, "East");
                 // An ordinary crossing would come in at the opposite edge, column 1; the start
                 // cell wins because the board is drawn anew.
                 EXPECT_EQ(r.state().playerCol, 58) << "not column 1";
               }});
  // A door as the south board's start cell, met with its key held.
  v.push_back({"a start cell of a door",
               {"", "", "", "", "", "", "", "", "", "",      "",     "",
                "", "", "", "", "", "", "", "", "", "    @", "    o"},
               {},
               {.south = 1},
               {"cell south 9 9 = 8 yellow yellow start"},
               tool::Severity::kWarning,
               2,
               9,
               9,
               "the start cell is a door: when the board is drawn while its key is held, it opens",
               "{Down}{Down}",
               [](const GameRun& r) {
                 EXPECT_EQ(r.state().boardNumber, 2);
                 // The first Down picked up the yellow key at row 23, the second crossed, and the
                 // draw of the south board spent it without a further key press.
                 EXPECT_EQ(r.state().keyHeld[6], 0) << "the key went into the door";
                 EXPECT_EQ(mapAt(r, &WorldMap::marker, 2, 9, 9), 0);
                 EXPECT_EQ(r.state().playerRow, 9);
               }});
  // The first Right reaches column 2; the second is refused by the door at column 3, so the player
  // stays where it was.
  v.push_back({"a door without its key",
               {"@ E"},
               {},
               {},
               {},
               tool::Severity::kError,
               1,
               1,
               3,
               "this door stays locked: no key of slot 5 (light red) is on either board",
               "{Right}{Right}",
               [](const GameRun& r) { EXPECT_EQ(r.state().playerCol, 2); }});
  // One key for two doors: whichever the player opens, the other stays
  // locked. Taking the key back west opens the west door; the east one
  // then stays locked.
  v.push_back({"one key for two doors",
               {"E@ mE"},
               {},
               {},
               {},
               tool::Severity::kError,
               1,
               1,
               5,
               "depending on the order of play, this door or another of slot 5 (light red) stays "
               "locked",
               "{Right}{Right}{Left}{Left}{Left}{Right}{Right}{Right}{Right}",
               [](const GameRun& r) {
                 // The key is 'm', colour 12, and the doors are 'E', colour 4, yet they belong
                 // together: both colours fall in slot 5.
                 EXPECT_EQ(mapAt(r, &WorldMap::glyph, 1, 1, 1), 0) << "the west door opened";
                 EXPECT_EQ(r.state().playerCol, 4) << "the east door stays locked";
               }});
  // What the game draws and what stops the player, told: a black key on
  // black is not seen, box lines are walked through.
  v.push_back({"an invisible key",
               {"@ a"},
               {},
               {},
               {},
               tool::Severity::kWarning,
               1,
               1,
               3,
               "a key drawn black on black is invisible in play",
               "",
               [](const GameRun& r) {
                 EXPECT_EQ(r.cell(1, 3).ch, 159);
                 // Attribute 0 is black on black, so the key's glyph is on the screen but cannot
                 // be seen.
                 EXPECT_EQ(r.cell(1, 3).attr, 0);
               }});
  // Both cells share one finding, placed on the first of them, with the count and the shapes in
  // its text. As a note it must not come with any error.
  v.push_back({"box lines are no walls",
               {"@"},
               {},
               {},
               {"cell north 1 2 = 186 white black", "cell north 1 3 = 205 white black"},
               tool::Severity::kNote,
               1,
               1,
               2,
               "the player walks through 2 cells that look like walls (\u2551 \u2550)",
               "{Right}{Right}",
               [](const GameRun& r) { EXPECT_EQ(r.state().playerCol, 3); }});
  // With no exit open, the south board cannot be entered. That something can never happen is not
  // shown by a short run of keys, so there is no game check.
  v.push_back({"a board never reached",
               {"@"},
               {"  +"},
               {},
               {},
               tool::Severity::kError,
               2,
               0,
               0,
               "the player can never reach the south board (the south edge is closed)",
               "",
               {}});
  // The south edge lets the player in, but the north edge is closed, so there is no way back.
  v.push_back({"a board never left",
               {"@ E"},
               {"@ e"},
               {.south = 1},
               {},
               tool::Severity::kError,
               2,
               0,
               0,
               "once on the south board the player can never leave it",
               "",
               {}});
  return v;
}

// The check and the game get the very same bytes, so a finding and what the game does cannot
// differ because of the world. Further findings beside the wanted one are allowed, within the
// limits tested below.
TEST(RulesCheck, EachCaseGivesItsFindingAndTheGameDoesIt) {
  for (const Case& c : cases()) {
    // Names the case in each failure below, including those raised inside its game check.
    SCOPED_TRACE(c.name);
    const std::string bytes = makeWorld(c.north, c.south, c.exits, c.extra);
    const auto findings = tool::findRules(decodeWorldFile(bytes));
    bool found = false;
    for (const tool::Finding& f : findings)
      if (f.severity == c.severity && f.board == c.board && f.row == c.row && f.col == c.col &&
          f.message.find(c.says) != std::string::npos)
        found = true;
    // Gathered just for the failure messages, to show what was found in place of the wanted
    // finding.
    std::string all;
    for (const tool::Finding& f : findings)
      all += std::string(tool::severityName(f.severity)) + ": " + f.text() + "\n";
    EXPECT_TRUE(found) << "want " << tool::severityName(c.severity) << " at " << c.board << " "
                       << c.row << " " << c.col << ": " << c.says << "\ngot:\n"
                       << all;
    const bool errors = std::any_of(findings.begin(), findings.end(), [](const tool::Finding& f) {
      return f.severity == tool::Severity::kError;
    });
    // Holds both ways: a case that expects a warning or a note fails if its world gives any error
    // at all. A new world must therefore not hold, say, a door whose key is missing by accident.
    EXPECT_EQ(errors, c.severity == tool::Severity::kError) << all;
    // One cell never gets two contrary findings: what a crossing takes is
    // not also a pick-up the player can never get to.
    for (const tool::Finding& f : findings) {
      // The walled-in key at row 1, column 5 of the crossing case is an example: no walk on its
      // own board reaches it, but the crossing takes it, so just the latter may be reported there.
      if (f.message.find("can never get to") == std::string::npos) continue;
      for (const tool::Finding& g : findings)
        EXPECT_TRUE(&f == &g || g.board != f.board || g.row != f.row || g.col != f.col)
            << f.text() << "\n"
            << g.text();
    }
    if (!c.game) continue;
    // A fresh folder for each case keeps one run from seeing another's files; being declared
    // before the run, it also outlives it.
    TempDir dir;
    dir.write("CASE.QOR", bytes);
    // The start-up keys come first, so a case's own keys begin with the player on the drawn board.
    const GameRun r = test::runGame(dir.str(), {"CASE"}, test::startKeys() + c.keys);
    c.game(r);
  }
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

// Any bytes make a world: the check finishes on each, and every finding
// names a board and a cell that exist.
TEST(RulesCheck, AnyBytesGiveFindingsOnTheBoard) {
  // A key won and a door met at every crossing: the walk ends all the same.
  const auto loop = tool::findRules(
      decodeWorldFile(makeWorld({"   #o#E#", "   #####", "", "", "", "", "", "", "", "         @"},
                                {}, {.north = 1, .south = 1})));
  // The main point is that the call above returned at all: a walk without end would hang here
  // rather than fail.
  EXPECT_FALSE(loop.empty());
  // A fixed seed, and plain remainders instead of a library distribution, give the same 40 worlds
  // on each run and platform, so a failure can be repeated.
  std::mt19937 rng(17);
  for (int n = 0; n < 40; ++n) {
    // Bytes 0 to 8 stay zero; the loops below fill the rest.
    std::string bytes(kWorldFileSize, '\0');
    // Mostly floor and walls, with every glyph now and then.
    for (size_t i = 13; i < bytes.size(); i += 4) {
      const unsigned v = rng() % 100;
      // Of 100 values, 0 to 59 give floor, 60 to 74 a wall and the other 25 any code from 0 to
      // 255, control codes included.
      bytes[i] = static_cast<char>(v < 60 ? 0 : v < 75 ? 219 : static_cast<int>(rng() % 256));
      bytes[i + 1] = static_cast<char>(rng());
      bytes[i + 2] = static_cast<char>(rng());
      // About one cell in eight gets a 1, some 170 of a board's 1357, far more than a drawn world
      // would have.
      bytes[i + 3] = static_cast<char>(rng() % 8 == 0 ? 1 : 0);
    }
    // The four bytes ahead of the cells are each 0 or 1. The cells fill the rest: 13 + 2 boards x
    // 23 rows x 59 columns x 4 bytes = 10869.
    for (size_t i = 9; i < 13; ++i) bytes[i] = static_cast<char>(rng() % 2);
    for (const tool::Finding& f : tool::findRules(decodeWorldFile(bytes))) {
      EXPECT_TRUE(f.board >= 0 && f.board <= 2);
      // Row and column are either both 0 or both on the board; a row without a column is refused.
      EXPECT_TRUE((f.row == 0 && f.col == 0) ||
                  (f.row >= 1 && f.row <= 23 && f.col >= 1 && f.col <= 59))
          << f.text();
      EXPECT_FALSE(f.message.empty());
    }
  }
}

}  // namespace
}  // namespace qor
