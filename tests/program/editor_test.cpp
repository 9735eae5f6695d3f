// qor-world edit on a pseudo-terminal, read back through libvterm: keys and
// the mouse edit a world, and what it saves is what `qor-world build` makes
// of the same world written as a source.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "console/joined.h"
#include "editor.h"
#include "editor_text.h"
#include "support/program_run.h"
#include "support/source_board.h"
#include "support/temp_dir.h"
#include "support/terminal_pty.h"
#include "support/world_fixture.h"
#include "world/glyphs.h"
#include "world/world_file.h"
#include "world/world_source.h"

namespace qor {
namespace {

using pty::PtyTerminal;
using test::board;
using test::readFile;
using test::TempDir;

const std::string kTool = std::string(QOR_BINARY_DIR) + "/qor-world";

const std::string kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C", kLeft = "\x1b[D";

// The cells a UTF-8 text takes on the screen.
size_t cp437Length(const std::string& utf8) {
  size_t n = 0;
  for (const char ch : utf8) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return n;
}

std::string times(int n, const std::string& key) {
  std::string s;
  for (int i = 0; i < n; ++i) s += key;
  return s;
}

// The bytes `qor-world build` makes of a source.
std::string built(const TempDir& dir, const std::string& source) {
  const auto src = dir.write("expected.world", source);
  const std::string out = (dir.path() / "EXPECTED.QOR").string();
  const std::string cmd = "'" + kTool + "' build '" + src.string() + "' -o '" + out + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return readFile(out);
}

class Editor {
 public:
  Editor(const TempDir& dir, const std::string& file, const std::string& env = "",
         const std::string& options = "", int rows = 25)
      : term_(rows, 80) {
    std::vector<std::string> argv = {
        "/bin/sh", "-c",
        env + " exec '" + kTool + "' edit --frontend=terminal " + options + " '" + file + "'"};
    term_.spawn(argv, dir.str());
    EXPECT_TRUE(term_.waitForText(rows >= 24 ? "QOR world editor" : "QOR needs an 80 x 24"))
        << term_.screenText();
  }
  PtyTerminal& term() { return term_; }
  // The panel (columns 61..80) from its line that starts with `title` to
  // the next section.
  std::string panelFrom(const std::string& title) const {
    std::string out;
    bool on = false;
    for (int r = 0; r < 23; ++r) {
      std::string line;
      for (int c = 60; c < 80; ++c) {
        const uint32_t ch = term_.cell(r, c).chars[0];
        appendUtf8(line, ch ? ch : ' ');
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      // A section ends where the next begins.
      if (on && (line.rfind("Edges open", 0) == 0 || line.rfind("Here:", 0) == 0)) break;
      on = on || line.rfind(title, 0) == 0;
      if (on) out += line + "\n";
    }
    return out;
  }
  // Waits until that part of the panel holds `want`.
  void panelShows(const std::string& title, const std::string& want) {
    EXPECT_TRUE(term_.waitFor([&] { return panelFrom(title).find(want) != std::string::npos; }))
        << "want " << want << " below " << title << "\n"
        << term_.screenText();
  }
  // Types keys a few at a time (the PC key buffer holds 15) and waits until
  // the cursor row and column in the panel say `at`.
  void keys(const std::string& k, const std::string& waitFor) {
    term_.send(k);
    EXPECT_TRUE(term_.waitForText(waitFor)) << "after keys, want " << waitFor << "\n"
                                            << term_.screenText();
  }

 private:
  PtyTerminal term_;
};

TEST(EditorDoc, ToolsUndoWithoutLimitAndOneStartCellABoard) {
  tool::EditorDoc d;
  d.drawLine(1, 1, 3, 7);  // a wall from (1, 1) to (3, 7)
  EXPECT_EQ(d.cellAt(1, 1).glyph, 219);
  EXPECT_EQ(d.cellAt(2, 4).glyph, 219);
  EXPECT_EQ(d.cellAt(3, 7).glyph, 219);
  EXPECT_EQ(d.cellAt(3, 1).glyph, 0);
  // A block copied and pasted at the bottom-right corner is cut there.
  const tool::Block b = d.copyBlock(1, 1, 3, 7);
  d.moveTo(22, 55);
  d.paste(b);
  EXPECT_EQ(d.cellAt(22, 55).glyph, 219);
  EXPECT_EQ(d.cellAt(23, 58).glyph, 219);
  // The flood stops at the walls of a box; its start cell goes only under
  // the cursor.
  d.fillRect(5, 1, 9, 5);
  d.brush = CellRecord{};
  d.fillRect(6, 2, 8, 4);
  ASSERT_TRUE(tool::EditorDoc::element('@', 0, d.brush));
  d.moveTo(7, 3);
  d.floodFill();
  EXPECT_EQ(d.cellAt(7, 3).marker, 1);
  EXPECT_EQ(d.cellAt(6, 2).glyph, 2);
  EXPECT_EQ(d.cellAt(6, 2).marker, 0);
  EXPECT_EQ(d.cellAt(10, 3).glyph, 0) << "outside the box";
  // Placing a start cell moves it.
  d.moveTo(10, 10);
  d.place();
  EXPECT_EQ(d.cellAt(10, 10).marker, 1);
  EXPECT_EQ(d.cellAt(7, 3).marker, 0);
  const size_t steps = d.undoDepth();
  EXPECT_EQ(steps, 6u);
  while (d.undo()) {
  }
  EXPECT_TRUE(d.world() == tool::EditorDoc().world());
  for (size_t i = 0; i < steps; ++i) EXPECT_TRUE(d.redo());
  EXPECT_EQ(d.cellAt(10, 10).marker, 1);
  EXPECT_FALSE(d.redo());
}

// A brush that equals the cells it floods once its start marker is set
// aside (a wall with the marker on, over walls) ends at once: the walls
// stay, the start cell goes under the cursor, nothing else changes.
// An outline draws only the rectangle's edge; a stroke of cells put one
// by one is one step of undo; undoing back to the saved state is no change.
TEST(EditorDoc, OutlineStrokesAndTheSavedState) {
  tool::EditorDoc d;
  d.outlineRect(2, 2, 5, 6);
  EXPECT_EQ(d.cellAt(2, 2).glyph, 219);
  EXPECT_EQ(d.cellAt(5, 6).glyph, 219);
  EXPECT_EQ(d.cellAt(3, 2).glyph, 219);
  EXPECT_EQ(d.cellAt(3, 3).glyph, 0) << "hollow";
  EXPECT_EQ(d.cellAt(4, 5).glyph, 0);
  d.markSaved();
  EXPECT_FALSE(d.modified());
  d.putCell(10, 1, CellRecord{'H', 15, 0, 0}, true);
  d.putCell(10, 2, CellRecord{'I', 15, 0, 0}, false);
  EXPECT_TRUE(d.modified());
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.cellAt(10, 1).glyph, 0) << "the whole stroke in one step";
  EXPECT_EQ(d.cellAt(2, 2).glyph, 219);
  EXPECT_FALSE(d.modified()) << "back where it was saved";
  ASSERT_TRUE(d.redo());
  EXPECT_TRUE(d.modified());
}

TEST(EditorDoc, FloodFillEndsWhenTheBrushBarMarkerIsTheTarget) {
  tool::EditorDoc d;
  d.fillRect(1, 1, 4, 10);  // walls
  const WorldFile before = d.world();
  d.brush.marker = 1;
  d.moveTo(2, 3);
  d.floodFill();
  EXPECT_EQ(d.cellAt(2, 3).marker, 1);
  EXPECT_EQ(d.cellAt(2, 3).glyph, 219);
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 10; ++c) {
      if (r == 2 && c == 3) continue;
      EXPECT_TRUE(d.cellAt(r, c) == before.at(1, r, c)) << r << "," << c;
    }
  EXPECT_EQ(d.cellAt(5, 1).glyph, 0);
  // The whole empty board flooded with the same brush: one step, every cell.
  tool::EditorDoc e;
  e.brush = CellRecord{};
  e.brush.marker = 1;
  e.floodFill();
  EXPECT_EQ(e.cellAt(1, 1).marker, 1);
  EXPECT_EQ(e.undoDepth(), 1u);
}

// Play from here moves the board's start cell, with its look, to the
// cursor: the game draws the player as it would on that start cell, and
// the old place is empty, as the game shows it once the player has left.
TEST(EditorDoc, PlayFromHereKeepsTheStartCellsLook) {
  WorldFile w{};
  w.at(1, 5, 5) = CellRecord{kFaceGlyph, 14, 1, 1};  // yellow on blue
  w.at(1, 2, 2) = CellRecord{250, 8, 0, 1};          // an earlier start cell
  const WorldFile moved = tool::withStartAt(w, 1, 10, 10);
  EXPECT_TRUE(moved.at(1, 10, 10) == (CellRecord{kFaceGlyph, 14, 1, 1}));
  EXPECT_TRUE(moved.at(1, 5, 5) == CellRecord{});
  EXPECT_TRUE(moved.at(1, 2, 2) == (CellRecord{250, 8, 0, 0})) << "drawn, no longer a start";
  // A board without a start cell gets the white face.
  EXPECT_TRUE(tool::withStartAt(WorldFile{}, 2, 3, 3).at(2, 3, 3) ==
              (CellRecord{kFaceGlyph, 15, 0, 1}));
  TempDir dir;
  dir.write("P.QOR", encodeWorldFile(moved));
  const test::ProgramRun run =
      test::runProgram(dir, "--midi=X --music=off --speaker=off --no-title P", "{Right}");
  EXPECT_EQ(run.number("playerCol"), 11);
  EXPECT_EQ(run.code(10, 11), kFaceGlyph);
  EXPECT_EQ(run.cell(10, 11).attr, 0x1E) << "the player in the start cell's colours";
  EXPECT_EQ(run.code(5, 5), 0);
}

// A key and a door of one colour belong together whichever is made first,
// by the number keys or by the colour chart: the door takes the chosen
// colour as its background, as the game reads a door's colour.
TEST(EditorColours, KeysAndDoorsOfAColourMatchAsTheGameMatchesThem) {
  for (int c = 0; c < 16; ++c) {
    SCOPED_TRACE(c);
    tool::EditorDoc d;
    ASSERT_TRUE(tool::EditorDoc::element('9', c, d.brush));
    const CellRecord key = d.brush;
    ASSERT_TRUE(tool::EditorDoc::element('0', d.brushColour(), d.brush));
    const CellRecord door = d.brush;
    EXPECT_EQ(door.glyph, kDoorGlyph);
    EXPECT_NE(keySlot(key.fg), 0);
    EXPECT_EQ(keySlot(door.bg), keySlot(key.fg)) << "a door made after a key";
    ASSERT_TRUE(tool::EditorDoc::element('9', d.brushColour(), d.brush));
    EXPECT_EQ(keySlot(d.brush.fg), keySlot(door.bg)) << "a key made after a door";

    // A door given colour c in the chart, from a door of any colour, is the
    // door of colour c (its look too), also when the foreground chosen
    // differs; blinking keeps the door's slot.
    const CellRecord fromChart = tool::withChartColour(tool::doorCell(15), 4, c, false);
    EXPECT_TRUE(fromChart == tool::doorCell(c));
    EXPECT_EQ(keySlot(tool::withChartColour(tool::doorCell(2), 0, c, true).bg), keySlot(c));
    // A key given colour c in the chart opens the doors of colour c.
    const CellRecord chartKey = tool::withChartColour(key, c, 3, false);
    EXPECT_EQ(keySlot(chartKey.fg), keySlot(tool::doorCell(c).bg));
  }
  // The fault this mends: red chosen for a door was its glyph's colour, and
  // the white key opened it.
  EXPECT_EQ(keySlot(tool::withChartColour(tool::doorCell(7), 4, 4, false).bg), keySlot(4));
}

// The panel names the key of a door and warns when none is on either
// board; a blinking key opens no door. Keys and doors are named by their
// own colour and their slot as the sidebar shows it (the name check uses).
TEST(EditorColours, ThePanelSaysWhichKeyOpensADoor) {
  WorldFile w{};
  const CellRecord redDoor = tool::doorCell(4);
  bool warning = false;
  EXPECT_EQ(tool::keyDoorNote(w, redDoor, warning),
            "Opened by a red or light red key, slot 5 (light red); no such key is on either "
            "board");
  EXPECT_TRUE(warning);
  w.at(2, 5, 5) = tool::keyCell(12);  // a light red key on the south board
  EXPECT_EQ(tool::keyDoorNote(w, redDoor, warning),
            "Opened by a red or light red key, slot 5 (light red) (1 on the boards)");
  EXPECT_FALSE(warning);
  // A brown key fills the yellow slot and opens brown doors too.
  EXPECT_EQ(tool::keyDoorNote(w, tool::keyCell(6), warning),
            "A brown key, slot 7 (yellow): it opens brown or yellow doors");
  EXPECT_EQ(tool::keyDoorNote(w, tool::keyCell(0), warning),
            "A black key, slot 1 (white): it opens black, light grey, dark grey or white doors");
  CellRecord blinking = tool::keyCell(4);
  blinking.fg += 16;
  EXPECT_EQ(tool::keyDoorNote(w, blinking, warning),
            "A blinking key: it fills no slot, opens no door");
  EXPECT_TRUE(warning);
  EXPECT_EQ(tool::keyDoorNote(w, CellRecord{219, 7, 0, 0}, warning), "");
  // The brush's one line.
  EXPECT_EQ(tool::keyDoorNote(w, tool::doorCell(13), warning, true), "needs a slot 6 key");
  EXPECT_EQ(tool::keyDoorNote(w, tool::keyCell(8), warning, true), "fills slot 1");
  // What the game will show: a black key on black is not seen; box lines
  // are walked through.
  EXPECT_EQ(tool::visibilityWords(tool::keyCell(0)), "invisible: black on black");
  EXPECT_EQ(tool::visibilityWords(CellRecord{kHeartGlyph, 1, 9, 0}), "invisible: blue on blue");
  EXPECT_EQ(tool::visibilityWords(tool::keyCell(8)), "");
  EXPECT_EQ(tool::visibilityWords(CellRecord{219, 0, 0, 0}), "") << "a wall is no item";
  for (const int g : {186, 201, 205, 254, 176})
    EXPECT_EQ(tool::elementWords(CellRecord{static_cast<uint8_t>(g), 7, 0, 0}), "walks through");
  EXPECT_EQ(tool::elementWords(CellRecord{178, 7, 0, 0}), "wall");
}

// Everything the editor writes fits where it is written: the panel's lines
// in its 20 columns, the hints in one row of 80, the messages in two, with
// a name of any length.
TEST(EditorText, EveryPanelLineHintAndMessageFitsItsColumns) {
  for (int glyph : {0, 2, 8, 159, 219, 255})
    for (int fg = 0; fg < 32; ++fg)
      for (int bg = 0; bg < 16; ++bg) {
        const CellRecord c{static_cast<uint8_t>(glyph), static_cast<uint8_t>(fg),
                           static_cast<uint8_t>(bg), 0};
        for (const std::string& line : tool::cellLookLines(c))
          ASSERT_LE(cp437Length(line), 20u) << line;
        EXPECT_LE(std::string("Brush: X ").size() + tool::elementWords(c).size(), 20u);
      }
  EXPECT_EQ(tool::cellLookLines(CellRecord{219, 7, 0, 0}),
            (std::vector<std::string>{"glyph 219 \u2588", "fg 7 light grey", "bg 0 black"}));
  EXPECT_EQ(tool::cellLookLines(CellRecord{8, 28, 12, 0}),
            (std::vector<std::string>{"glyph 8 \u25d8", "fg 12 light red", "bg 12 shows red",
                                      "blinking"}));
  for (int h = 0; h < static_cast<int>(tool::Hint::kCount); ++h)
    EXPECT_LE(std::string(tool::hint(static_cast<tool::Hint>(h))).size(), 80u) << h;
  EXPECT_EQ(std::string(tool::hint(tool::Hint::kAskQuit)),
            "unsaved changes: s saves and quits, n quits without saving, Esc goes back");
  const std::string longName = "worlds/" + std::string(300, 'n') + "/W.QOR";
  for (const std::string& name : {std::string("W.QOR"), longName})
    for (int m = 0; m < static_cast<int>(tool::Msg::kCount); ++m) {
      const std::string text = tool::message(static_cast<tool::Msg>(m), name, name);
      const auto rows = tool::wrapWords(text, 80);
      EXPECT_LE(rows.size(), 2u) << text;
    }
  for (const tool::Msg m :
       {tool::Msg::kNewWorld, tool::Msg::kEditing, tool::Msg::kSaved, tool::Msg::kSavedWithSource})
    EXPECT_NE(tool::message(m, "W.QOR", "W.world").find("W.QOR"), std::string::npos);
  EXPECT_NE(tool::message(tool::Msg::kSaved, longName).find("/W.QOR"), std::string::npos)
      << "a long name keeps its end";
  // The keys' screen (the lines of `edit --help`) fits its 25 rows of 80.
  TempDir dir;
  const std::string out = (dir.path() / "help.txt").string();
  ASSERT_EQ(std::system(("'" + kTool + "' edit --help > '" + out + "'").c_str()), 0);
  std::istringstream help(readFile(out));
  int rows = 0;
  for (std::string line; std::getline(help, line); ++rows)
    EXPECT_LE(cp437Length(line), 80u) << line;
  EXPECT_LE(rows, 25);
  // What does not fit ends in "...".
  EXPECT_EQ(tool::fitLines("aaaa bbbb cccc", 9, 1), (std::vector<std::string>{"aaaa b..."}));
}

// In the terminal the cursor is its cell in other colours: in both phases
// unlike the cell (a blank by its background, a full block by its
// foreground), and the phases unlike each other.
TEST(EditorText, TheTerminalCursorShowsOnEveryCell) {
  for (int attr = 0; attr < 256; ++attr)
    for (const uint8_t glyph : {uint8_t{0}, uint8_t{32}, uint8_t{219}, uint8_t{'A'}}) {
      // A blank shows its background, a full block its foreground.
      const auto looks = [&](int a) {
        return glyph == 0 || glyph == 32 ? (a >> 4) & 7 : glyph == 219 ? a & 15 : a & 0x7F;
      };
      const uint8_t a = tool::terminalCursorAttr(static_cast<uint8_t>(attr), glyph, true);
      const uint8_t b = tool::terminalCursorAttr(static_cast<uint8_t>(attr), glyph, false);
      ASSERT_NE(looks(a), looks(attr)) << attr << " " << int(glyph);
      ASSERT_NE(looks(b), looks(attr)) << attr << " " << int(glyph);
      ASSERT_NE(looks(a), looks(b)) << attr << " " << int(glyph);
      ASSERT_EQ(a & 0x80, 0);
    }
}

TEST(Editor, KeysPaintFillUndoSwitchBoardToggleAnExitAndSave) {
  TempDir dir;
  Editor ed(dir, "E.QOR");
  EXPECT_TRUE(ed.term().waitForText("A new world: E.QOR"));
  // A wall, a heart, then a key in the heart's colour (light red) on row 1.
  ed.term().send("1 " + kRight + "5 " + kRight + "9 ");
  ed.panelShows("Here:", "glyph 159 \u0192\nfg 12 light red\nbg 0 black");
  // A rectangle of shaded walls from (5, 5) to (7, 8).
  ed.keys(times(4, kDown) + times(2, kRight), "Row 5, column 5");
  ed.keys("2r" + times(2, kDown) + times(3, kRight), "Row 7, column 8");
  ed.term().send(" ");
  ed.panelShows("Here:", "glyph 178 \u2593\nfg 6 brown");
  // Trees flood the rectangle, and undo takes them back.
  ed.term().send(kUp + kLeft + "3f");
  ed.panelShows("Here:", "glyph 6 \u2660\nfg 2 green");
  ed.term().send("u");
  ed.panelShows("Here:", "glyph 178 \u2593\nfg 6 brown");
  // The start cell on the south board, and the south edge opened.
  ed.keys("\t@ ", "Board: south (2)");
  ed.keys("S", "Edges open: S");
  ed.keys("s", "Saved E.QOR");
  ed.term().send("q");  // nothing unsaved: no question
  EXPECT_EQ(ed.term().waitExit(), 0);

  const std::string expected =
      built(dir, "exit south open\nboard north\n" +
                     board({"#+m", "", "", "", "    %%%%", "    %%%%", "    %%%%"}) +
                     "board south\n" + board({"", "", "", "", "", "      @"}));
  ASSERT_EQ(expected.size(), kWorldFileSize);
  EXPECT_TRUE(readFile((dir.path() / "E.QOR").string()) == expected)
      << "the saved file differs from the built source";
}

// A cell's colours as the terminal shows them.
std::pair<uint32_t, uint32_t> colours(const PtyTerminal& t, int row, int col) {
  VTermScreenCell c = t.cell(row - 1, col - 1);
  auto rgb = [](VTermColor v) {
    return static_cast<uint32_t>(v.rgb.red) << 16 | static_cast<uint32_t>(v.rgb.green) << 8 |
           v.rgb.blue;
  };
  return {rgb(c.fg), rgb(c.bg)};
}

// A new world opens on the north board with the first keys in the message
// rows; the cursor is its cell in other colours, blinking, on an empty cell,
// a wall and a white wall alike; a quit with changes asks in full.
TEST(Editor, TheFirstScreenTheCursorOnEveryCellAndTheQuitQuestion) {
  TempDir dir;
  Editor ed(dir, "N.QOR");
  PtyTerminal& t = ed.term();
  EXPECT_TRUE(t.waitForText("A new world: N.QOR (s saves it). Arrows move;"));
  EXPECT_NE(t.rowText(24).find("h all keys"), std::string::npos) << t.screenText();
  EXPECT_NE(t.screenText().find("Board: north (1)"), std::string::npos);
  EXPECT_NE(t.screenText().find("Brushes: 1-9 0 @ -"), std::string::npos);

  // A grey and a white wall at (2, 1) and (2, 2), from the colour chart.
  ed.keys(kDown + "1 " + kRight + "c" + kRight, "fg 8 dark grey across");
  ed.keys(times(7, kRight) + " ", "fg 15 white");
  ed.keys(" " + kDown + kLeft + kLeft, "Row 3, column 1");
  for (const auto& cell : {std::pair{1, 1}, {2, 1}, {2, 2}}) {
    const int row = cell.first, col = cell.second;  // (lambdas capture them)
    SCOPED_TRACE(std::to_string(row) + "," + std::to_string(col));
    const auto own = colours(t, row, col);
    const std::string to = "Row " + std::to_string(row) + ", column " + std::to_string(col);
    ed.keys(times(2, kUp) + times(2, kLeft) + times(row - 1, kDown) + times(col - 1, kRight), to);
    std::set<std::pair<uint32_t, uint32_t>> seen;
    const bool blinks = t.waitFor([&] {
      const auto now = colours(t, row, col);
      // A blank shows its background, a full block its foreground.
      const uint32_t ch = t.cell(row - 1, col - 1).chars[0];
      const auto looks = [&](std::pair<uint32_t, uint32_t> c) {
        return ch == 0 || ch == ' ' ? std::pair{0u, c.second}
               : ch == 0x2588       ? std::pair{c.first, 0u}
                                    : c;
      };
      EXPECT_NE(looks(now), looks(own)) << "the cursor looks like the cell";
      seen.insert(now);
      return seen.size() >= 2;
    });
    EXPECT_TRUE(blinks) << "the cursor blinks";
    EXPECT_FALSE(t.cursorVisible()) << "the terminal's own cursor is off";
  }

  t.send("q");
  EXPECT_TRUE(t.waitForText("unsaved changes"));
  EXPECT_EQ(t.rowText(24),
            "unsaved changes: s saves and quits, n quits without saving, Esc goes back");
  t.send("s");
  EXPECT_EQ(t.waitExit(), 0);
  const WorldFile w = decodeWorldFile(readFile((dir.path() / "N.QOR").string()));
  EXPECT_EQ(w.at(1, 2, 1).fg, 7);
  EXPECT_EQ(w.at(1, 2, 2).fg, 15);
}

// A world made in the editor alone: a red key, a door given red in the
// colour chart and a white door. In the game the red key opens the red
// door and not the white one.
TEST(Editor, ARedKeyOpensTheRedDoorMadeInTheEditor) {
  TempDir dir;
  {
    Editor ed(dir, "K.QOR");
    // The start cell at (1, 1); a key (white, from the start cell's
    // colour) made red in the chart at (1, 3).
    ed.keys("@ " + kRight + kRight + "9c", "Colours: fg 15 white");
    ed.keys(times(11, kLeft) + " ", "fg 4 red");
    ed.term().send(" ");
    ed.panelShows("Here:", "A red key, slot 5\n(light red): it");
    // A door from the wall's colour, made red in its chart, at (1, 5).
    ed.keys(kRight + kRight + "10c", "Door colour 7 light grey");
    ed.keys(times(3, kLeft), "Door colour 4 red");
    ed.term().send("  ");
    ed.panelShows("Here:", "Opened by a red or\nlight red key, slot");
    // A white door at (1, 7), which warns: no white key anywhere.
    ed.keys(kRight + kRight + "c" + times(11, kRight), "Door colour 15 white");
    ed.term().send("  ");
    ed.panelShows("Here:", "Opened by a black,\nlight grey, dark");
    ed.keys("s", "Saved K.QOR");
    ed.term().send("q");
    EXPECT_EQ(ed.term().waitExit(), 0);
  }
  const WorldFile w = decodeWorldFile(readFile((dir.path() / "K.QOR").string()));
  EXPECT_EQ(w.at(1, 1, 3).glyph, kKeyGlyph);
  EXPECT_EQ(w.at(1, 1, 5).glyph, kDoorGlyph);
  EXPECT_EQ(keySlot(w.at(1, 1, 3).fg), keySlot(w.at(1, 1, 5).bg));
  EXPECT_EQ(keySlot(w.at(1, 1, 7).bg), 1);

  // Six steps right: the key at 3, the red door at 5 opens, the white door
  // at 7 stays shut.
  const test::ProgramRun run =
      test::runProgram(dir, "K.QOR", "X{Enter} kcny " + times(6, "{Right}") + "Q");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.number("playerCol"), 6) << run.state;
  EXPECT_EQ(run.list("keyHeld"), std::vector<double>(7, 0.0)) << "the key was used up";
}

TEST(Editor, MouseClickPlacesDragPaintsRightClickPicks) {
  TempDir dir;
  Editor ed(dir, "M.QOR");
  auto click = [&](int row, int col, int button) {
    ed.term().mouseMove(row - 1, col - 1);
    ed.term().mouseButton(button, true);
  };
  // A heart picked up from the board with a right click, then painted by a
  // drag along row 3 from column 2 to column 6.
  ed.term().send(times(9, kDown) + "5 ");
  ed.panelShows("Here:", "glyph 3 \u2665");
  ed.term().send("1");
  ed.panelShows("Brush:", "glyph 219");
  click(10, 1, 3);
  ed.term().mouseButton(3, false);
  ed.panelShows("Brush:", "glyph 3 \u2665");
  click(3, 2, 1);
  // ncurses reports a press that comes in one read with later events as
  // these alone: a hand is slower.
  EXPECT_TRUE(ed.term().waitForText("Row 3, column 2")) << ed.term().screenText();
  for (int c = 3; c <= 6; ++c) ed.term().mouseMove(2, c - 1);
  ed.term().mouseButton(1, false);
  EXPECT_TRUE(ed.term().waitForText("Row 3, column 6")) << ed.term().screenText();
  ed.keys("s", "Saved M.QOR");
  ed.term().send("q");
  EXPECT_EQ(ed.term().waitExit(), 0);
  const WorldFile w = decodeWorldFile(readFile((dir.path() / "M.QOR").string()));
  for (int c = 2; c <= 6; ++c) EXPECT_EQ(w.at(1, 3, c).glyph, 3) << c;
  EXPECT_EQ(w.at(1, 3, 7).glyph, 0);
  EXPECT_EQ(w.at(1, 10, 1).glyph, 3);
}

TEST(Editor, PlayFromHereStartsTheGameAtTheCursorAndComesBack) {
  TempDir dir;
  dir.write("P.QOR", "");
  Editor ed(dir, "P.QOR");
  // A heart at (5, 6); play begins at (5, 5), and one step right takes it.
  ed.keys(times(4, kDown) + times(5, kRight) + "5 " + kLeft, "Row 5, column 5");
  ed.keys("x", "Health: 100");
  EXPECT_EQ(ed.term().rowText(4).substr(0, 7), "    \xE2\x98\xBB") << ed.term().screenText();
  ed.keys(kRight, "Health: 150");
  ed.keys("q", "Back from the game");
  EXPECT_NE(ed.term().rowText(4).find("\xE2\x99\xA5"), std::string::npos)
      << "the editor's world keeps its heart";
  ed.keys("s", "Saved P.QOR");
  ed.term().send("q");
  EXPECT_EQ(ed.term().waitExit(), 0);
  EXPECT_EQ(decodeWorldFile(readFile((dir.path() / "P.QOR").string())).at(1, 5, 5).marker, 0)
      << "the start cell went into the copy only";
}

// X sets what play from here starts with: typed and stepped counters, keys
// toggled; Esc keeps the last choice, Enter plays with it, and so does x.
TEST(Editor, PlayFromHereWithAChosenInventory) {
  TempDir dir;
  dir.write("P.QOR", "");
  Editor ed(dir, "P.QOR");
  // Health typed over, ammunition up by two, torches down (not below
  // nothing), keys 1 and 3; a few keys at a time (the key buffer holds 15).
  auto choose = [&] {
    ed.keys("X", "Play from here with");
    ed.keys("\b\b\b1234567", "Health: 99999");  // typed past the largest: the largest
    ed.keys("\b\b\b\b\b42", "Health: 42");
    ed.keys(kDown + kRight + kRight, "Ammo: 2");
    ed.keys(kDown + kLeft + kDown + kDown + " ", "Slot 1 (white): \xC6\x92");
    ed.keys(kDown + kDown + " ", "Slot 3 (light green): \xC6\x92");
  };
  // The game's whole first picture, the editor's last message gone with it,
  // before the game's keys.
  auto inGame = [&](const std::string& key) {
    ed.keys(key, "Be quiet");
    EXPECT_TRUE(ed.term().waitFor([&] {
      return ed.term().screenText().find("Back from the game") == std::string::npos;
    })) << ed.term().screenText();
  };
  choose();
  // Esc has closed the question once it is gone from the screen (the panel
  // shows row 1, column 1 all along); a key inside Esc's delay would make
  // it Alt with that key.
  ed.term().send("\x1b");
  EXPECT_TRUE(ed.term().waitFor([&] {
    return ed.term().screenText().find("Play from here with") == std::string::npos;
  })) << ed.term().screenText();
  ed.term().pump(0.1);
  inGame("x");  // Esc chose nothing
  EXPECT_NE(ed.term().rowText(6).find("Health: 100"), std::string::npos);
  ed.keys("q", "Back from the game");
  choose();
  inGame("\r");
  EXPECT_NE(ed.term().rowText(6).find("Health: 42"), std::string::npos) << ed.term().screenText();
  EXPECT_NE(ed.term().rowText(7).find("Ammo: 2"), std::string::npos);
  EXPECT_NE(ed.term().rowText(8).find("Torches: 0"), std::string::npos);
  const std::string keys = ed.term().rowText(11);
  EXPECT_NE(keys.find("Keys: \xC6\x92 \xC6\x92"), std::string::npos) << keys;
  ed.keys("q", "Back from the game");
  inGame("x");  // x plays with the choice too
  EXPECT_NE(ed.term().rowText(6).find("Health: 42"), std::string::npos);
  ed.keys("q", "Back from the game");
  ed.term().send("q");
  EXPECT_EQ(ed.term().waitExit(20), 0) << ed.term().screenText();
}

TEST(Editor, SavingKeepsTheOldFileAndNeverLeavesHalfAWorld) {
  TempDir dir;
  const std::string old(kWorldFileSize, '\x01');
  const std::string path = dir.write("OLD.QOR", old).string();
  // What a save killed between the write and the rename leaves: the old
  // file whole beside a hidden temporary with half a world, an hour old.
  const std::filesystem::path stale = dir.write(".OLD.QOR.k1ll3d", std::string(5000, '\x02'));
  std::filesystem::last_write_time(
      stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  {
    Editor ed(dir, "OLD.QOR", "", "--source");
    ed.keys("1 ", "OLD.QOR *");
    ed.keys("s", "Saved OLD.QOR and OLD.world");
    ed.term().send("q");
    EXPECT_EQ(ed.term().waitExit(), 0);
  }
  EXPECT_TRUE(readFile(path + "~") == old) << "the old file stays as OLD.QOR~";
  EXPECT_FALSE(std::filesystem::exists(stale)) << "the save clears what a killed one left";
  const std::string now = readFile(path);
  ASSERT_EQ(now.size(), kWorldFileSize);
  EXPECT_EQ(decodeWorldFile(now).at(1, 1, 1).glyph, 219);
  EXPECT_EQ(now.substr(100), old.substr(100));
  // The text source written beside it builds the same world.
  WorldFile fromSource;
  SourceError error;
  ASSERT_TRUE(parseWorldSource(readFile((dir.path() / "OLD.world").string()), fromSource, error))
      << error.message;
  EXPECT_TRUE(encodeWorldFile(fromSource) == now);
}

// A world source opens as that source and is saved back as one, its
// comments, blank lines and legend letters kept; Ctrl-S saves as s does.
// FILE~ is the author's last version: not the editor's own output of an
// earlier session, but a hand-written change since.
TEST(Editor, ASourceKeepsItsCommentsAndItsBackupTheAuthorsVersion) {
  TempDir dir;
  const std::string source =
      "# my notes\n\nlegend w = 219 yellow blue  # gold walls\nboard north\n" + board({"+w"}) +
      "board south\n" + board({}) + "# the end\n";
  const std::string path = dir.write("my.world", source).string();
  auto session = [&](const std::string& keys) {
    Editor ed(dir, "my.world");
    EXPECT_TRUE(ed.term().waitForText("Editing the world source my.world"));
    ed.keys(keys, "my.world *");
    ed.keys("\x13", "Saved my.world: qor my.world plays it");  // Ctrl-S
    ed.keys(kDown + "5 ", "my.world *");
    ed.keys("s", "Saved my.world");
    ed.term().send("q");
    EXPECT_EQ(ed.term().waitExit(), 0);
  };
  session(kRight + "p" + kRight + " ");  // the gold wall at 2 picked up and placed at 3
  session(times(5, kRight) + "1 ");      // a grey wall at 6
  EXPECT_EQ(readFile(path + "~"), source) << "the editor's own output never becomes the backup";
  const std::string text = readFile(path);
  for (const char* kept :
       {"# my notes\n\nlegend w = 219 yellow blue  # gold walls\nboard north\n", "# the end\n"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
  EXPECT_NE(text.find("\n+ww  #"), std::string::npos) << "the legend's letter\n" << text;
  WorldFile w;
  SourceError error;
  ASSERT_TRUE(parseWorldSource(text, w, error)) << error.message << text;
  EXPECT_EQ(w.at(1, 1, 1).glyph, 3);
  EXPECT_TRUE(w.at(1, 1, 3) == (CellRecord{219, 14, 1, 0}));
  EXPECT_EQ(w.at(1, 1, 6).glyph, 219);
  EXPECT_EQ(w.at(1, 2, 6).glyph, 3);
  // Changed by hand, then in the editor: the hand's version is the backup.
  const std::string byHand = "# changed by hand\n" + text;
  dir.write("my.world", byHand);
  session(kRight + "1 ");
  EXPECT_EQ(readFile(path + "~"), byHand);
  EXPECT_EQ(readFile(path).rfind("# changed by hand\n# my notes\n", 0), 0u);
}

// --source writes NAME.world beside the world; one the editor did not
// write is replaced only when the author says so, and then kept as NAME~.
TEST(Editor, SourceBesideTheWorldAsksBeforeReplacingAHandWrittenOne) {
  TempDir dir;
  const std::string mine =
      "# mine, by hand\nboard north\n" + board({"+"}) + "board south\n" + board({});
  const std::string src = dir.write("MYW.world", mine).string();
  {
    Editor ed(dir, "MYW.QOR", "", "--source");
    ed.keys("1 ", "MYW.QOR *");
    ed.keys("s", "MYW.world is not the editor's: y replaces it");
    ed.keys("n", "MYW.world left as it was");
    ed.keys(kRight + " ", "MYW.QOR *");
    ed.keys("s", "MYW.world left as it was");
    ed.term().send("q");
    EXPECT_EQ(ed.term().waitExit(), 0);
  }
  EXPECT_EQ(readFile(src), mine);
  EXPECT_EQ(decodeWorldFile(readFile((dir.path() / "MYW.QOR").string())).at(1, 1, 2).glyph, 219);
  {
    Editor ed(dir, "MYW.QOR", "", "--source");
    ed.keys(times(2, kRight) + "1 ", "MYW.QOR *");
    ed.keys("q", "unsaved changes");
    ed.keys("s", "MYW.world is not the editor's");
    ed.term().send("y");
    EXPECT_EQ(ed.term().waitExit(), 0) << "saved both, then quit";
  }
  EXPECT_EQ(readFile(src + "~"), mine);
  const std::string text = readFile(src);
  EXPECT_EQ(text.rfind("# mine, by hand\n", 0), 0u) << "its comments kept\n" << text;
  WorldFile w;
  SourceError error;
  ASSERT_TRUE(parseWorldSource(text, w, error)) << error.message;
  EXPECT_TRUE(encodeWorldFile(w) == readFile((dir.path() / "MYW.QOR").string()));
}

// A source with an error is refused with its line; a file that is neither
// a world nor a source opens only when the author says so.
TEST(Editor, ASourceWithAnErrorOrAnyOtherFileIsNotOpenedUnasked) {
  TempDir dir;
  const std::string bad = "board north\n" + board({"+"}) + "board west\n";
  const std::string badPath = dir.write("bad.world", bad).string();
  const std::string notes = dir.write("notes.txt", "shopping: milk, eggs\n").string();
  struct Case {
    const char* file;
    const char* answer;  // to the question, if one is asked
    const char* says;
    int status;
  } cases[] = {
      {"bad.world", nullptr, "bad.world:", 1},
      {"notes.txt", "n\r", "world file (10869 bytes)", 1},
      {"notes.txt", "y\r", "QOR world editor", -1},
  };
  for (const Case& c : cases) {
    PtyTerminal t(25, 80);
    t.spawn({"/bin/sh", "-c",
             "exec '" + kTool + "' edit --frontend=terminal '" + std::string(c.file) + "'"},
            dir.str());
    if (c.answer) {
      ASSERT_TRUE(t.waitForText("neither a world file nor a world source")) << t.screenText();
      t.send(c.answer);
    }
    EXPECT_TRUE(t.waitForText(c.says)) << c.file << "\n" << t.screenText();
    if (c.status >= 0) {
      EXPECT_EQ(t.waitExit(), c.status) << c.file;
    } else {
      t.send("q");
      EXPECT_EQ(t.waitExit(), 0);
    }
  }
  EXPECT_EQ(readFile(badPath), bad);
  EXPECT_EQ(readFile(notes), "shopping: milk, eggs\n");
}

// A file-size limit fails the save as a full disk would: the editor says
// so and goes on, the old file and no temporary file are left.
TEST(Editor, AFileSizeLimitFailsTheSaveAndTheEditorGoesOn) {
  TempDir dir;
  const std::string old(kWorldFileSize, '\x01');
  const std::string path = dir.write("L.QOR", old).string();
  Editor ed(dir, "L.QOR", "ulimit -f 4;");
  ed.keys("1 ", "L.QOR *");
  ed.keys("s", "File too large");
  ed.keys("q", "unsaved changes: s saves and quits");
  ed.term().send("n");
  EXPECT_EQ(ed.term().waitExit(), 0);
  EXPECT_TRUE(readFile(path) == old);
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

// The pid of the one child of `parent` (the editor under its shell).
pid_t childOf(pid_t parent) {
  for (int tries = 0; tries < 500; ++tries) {
    std::ifstream f("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                    "/children");
    pid_t child = 0;
    if (f >> child) return child;
    usleep(10000);
  }
  return -1;
}

// Every ending the editor does not choose, with the editor started from a
// shell: the change is in the rescue file, also when a second signal
// follows the first at once (the shell's hang-up, then the kernel's).
TEST(Editor, EveryEndingFromOutsideLeavesARescueFile) {
  struct Case {
    const char* name;
    std::vector<int> signals;  // sent to the editor one after the other
    const char* typed;         // then typed
    bool hangUp;               // then the terminal closed
  } cases[] = {
      {"hang-up: the shell's, then the terminal closed", {SIGHUP}, "", true},
      {"two hang-ups at once", {SIGHUP, SIGHUP}, "", false},
      {"SIGTERM twice", {SIGTERM, SIGTERM}, "", false},
      {"SIGQUIT", {SIGQUIT}, "", false},
      {"Ctrl-\\", {}, "\x1c", false},
      {"the terminal closed", {}, "", true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = (dir.path() / "R.QOR").string();
    PtyTerminal t(25, 80);
    t.spawn({"/bin/sh", "-c", "'" + kTool + "' edit --frontend=terminal R.QOR; echo ended"},
            dir.str());
    ASSERT_TRUE(t.waitForText("QOR world editor")) << c.name << "\n" << t.screenText();
    t.send("1 ");
    ASSERT_TRUE(t.waitForText("R.QOR *")) << c.name;
    const pid_t editor = childOf(t.pid());
    ASSERT_GT(editor, 0) << c.name;
    for (const int sig : c.signals) kill(editor, sig);
    if (*c.typed) t.send(c.typed);
    if (c.hangUp) t.hangUp();
    // The editor ends once the rescue is written (it is no zombie of ours:
    // its shell reaps it).
    for (int i = 0; i < 1000 && kill(editor, 0) == 0; ++i) {
      if (!c.hangUp) t.pump(0.01);
      usleep(10000);
    }
    EXPECT_NE(kill(editor, 0), 0) << c.name << ": the editor did not end";
    const std::string rescue = path + ".unsaved";
    ASSERT_TRUE(std::filesystem::exists(rescue)) << c.name << "\n" << t.screenText();
    EXPECT_EQ(decodeWorldFile(readFile(rescue)).at(1, 1, 1).glyph, 219) << c.name;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name << ": the world itself was not saved";
  }
}

// A rescue never replaces an earlier one; the next session offers the
// newest, R opens it and s saves it to the world. Where the world's folder
// cannot take files (here it is gone), the rescue goes to the state folder.
TEST(Editor, RescuesAreKeptOfferedAndGoWhereTheyCanBeWritten) {
  TempDir dir;
  const std::string state = "XDG_STATE_HOME='" + dir.str() + "/state'";
  const std::string path = (dir.path() / "R.QOR").string();
  auto endBySignal = [&](const std::string& offer, const std::string& keys,
                         const std::string& shows) {
    Editor ed(dir, "R.QOR", state);
    EXPECT_TRUE(ed.term().waitForText(offer)) << ed.term().screenText();
    ed.keys(keys, shows);
    kill(ed.term().pid(), SIGTERM);
    EXPECT_EQ(ed.term().waitExit(), 128 + SIGTERM);
  };
  endBySignal("QOR world editor", "1 ", "R.QOR *");
  const std::string first = readFile(path + ".unsaved");
  endBySignal("are in R.QOR.unsaved: R opens them", "5 ", "R.QOR *");
  EXPECT_EQ(first.size(), kWorldFileSize);
  EXPECT_TRUE(readFile(path + ".unsaved") == first) << "the first rescue stays as it was";
  ASSERT_TRUE(std::filesystem::exists(path + ".unsaved.2"));
  {
    Editor ed(dir, "R.QOR", state);
    EXPECT_TRUE(ed.term().waitForText("are in R.QOR.unsaved.2")) << ed.term().screenText();
    ed.keys("R", "Opened");
    ed.keys("s", "Saved R.QOR");
    ed.term().send("q");
    EXPECT_EQ(ed.term().waitExit(), 0);
  }
  EXPECT_EQ(decodeWorldFile(readFile(path)).at(1, 1, 1).glyph, 3) << "the newest rescue's heart";

  // The world's folder removed under the editor: the rescue is in the state
  // folder, and the editor says where.
  std::filesystem::create_directories(dir.path() / "gone");
  Editor ed(dir, "gone/G.QOR", state);
  ed.keys("1 ", "G.QOR *");
  std::filesystem::remove_all(dir.path() / "gone");
  kill(ed.term().pid(), SIGTERM);
  EXPECT_EQ(ed.term().waitExit(), 128 + SIGTERM);
  std::string found;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() / "state" / "qor" / "rescue"))
    found = e.path().string();
  ASSERT_NE(found.find("G.QOR-"), std::string::npos) << found;
  EXPECT_EQ(decodeWorldFile(readFile(found)).at(1, 1, 1).glyph, 219);
  std::string shown;  // the message runs over two rows
  for (int r = 0; r < 25; ++r) shown += ed.term().rowText(r);
  EXPECT_NE(shown.find("they are in " + dir.str() + "/state/qor/rescue/G.QOR-"), std::string::npos)
      << ed.term().screenText();
}

// "Save as" writes the world under a new name, which is then the file being
// edited; a name ending in .world gets the source.
TEST(Editor, SaveAsWritesANewFileThatIsThenTheOneEdited) {
  TempDir dir;
  const std::string old(kWorldFileSize, '\0');
  const std::string path = dir.write("RO.QOR", old).string();
  Editor ed(dir, "RO.QOR");
  ed.keys("1 ", "RO.QOR *");
  ed.keys("a", "Save as: RO.QOR_");
  ed.keys(times(7, "\x7f"), "Save as: _");  // the key buffer holds 15 keys
  ed.keys("copy.world\r", "Saved copy.world");
  ed.keys(kRight + "5 ", "copy.world *");
  ed.keys("s", "Saved copy.world");
  ed.term().send("q");
  EXPECT_EQ(ed.term().waitExit(), 0);
  EXPECT_TRUE(readFile(path) == old) << "the first file is as it was";
  WorldFile w;
  SourceError error;
  ASSERT_TRUE(parseWorldSource(readFile((dir.path() / "copy.world").string()), w, error))
      << error.message;
  EXPECT_EQ(w.at(1, 1, 1).glyph, 219);
  EXPECT_EQ(w.at(1, 1, 2).glyph, 3);
}

// A new name without ".QOR" becomes NAME.QOR, which `qor NAME` plays, and
// each save says so; save as adds ".QOR" too and asks before it replaces
// another file.
TEST(Editor, NamesGetTheExtensionTheGameFindsAndSaveAsAsks) {
  TempDir dir;
  {
    Editor ed(dir, "COPY");
    ed.keys(kRight + "@ ", "COPY.QOR *");
    ed.keys("s", "Saved COPY.QOR: qor COPY plays it");
    ed.keys("a", "Save as: COPY.QOR_");
    ed.keys(times(8, "\x7f"), "Save as: _");
    ed.keys("TWO\r", "Saved TWO.QOR: qor TWO plays it");
    ed.keys(kDown + "1 ", "TWO.QOR *");
    ed.keys("a", "Save as: TWO.QOR_");
    ed.keys(times(7, "\x7f"), "Save as: _");
    ed.keys("copy\r", "COPY.QOR exists: replace it?");  // the one `qor copy` plays
    ed.keys("n", "COPY.QOR stays as it was; not saved");
    ed.keys(joined("a", times(7, "\x7f"), "copy\r"), "COPY.QOR exists");
    ed.keys("y", "Saved COPY.QOR: qor COPY plays it");
    ed.term().send("q");
    EXPECT_EQ(ed.term().waitExit(), 0) << ed.term().screenText();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "COPY"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "TWO"));
  EXPECT_EQ(decodeWorldFile(readFile((dir.path() / "TWO.QOR").string())).at(1, 1, 2).glyph, 2);
  EXPECT_EQ(decodeWorldFile(readFile((dir.path() / "TWO.QOR").string())).at(1, 2, 2).glyph, 0);
  EXPECT_EQ(decodeWorldFile(readFile((dir.path() / "COPY.QOR").string())).at(1, 2, 2).glyph, 219);
  EXPECT_EQ(decodeWorldFile(readFile((dir.path() / "COPY.QOR~").string())).at(1, 2, 2).glyph, 0)
      << "the replaced file stays as COPY.QOR~";
  // The game plays what the editor saved: the start cell at row 1, column 2.
  const test::ProgramRun run =
      test::runProgram(dir, "--midi=X --music=off --speaker=off --no-title COPY", "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.number("playerRow"), 1);
  EXPECT_EQ(run.number("playerCol"), 2);
}

// L makes the share link of the world as it is: the answers chosen, the
// page from the settings file; it is shown, and printed when the editor
// ends.
TEST(Editor, TheShareKeyMakesALinkWithTheAnswersChosen) {
  TempDir dir;
  dir.write("config/qor/qor.conf", "share-page = https://worlds.example/play.html\n");
  Editor ed(dir, "W.QOR", "XDG_CONFIG_HOME='" + dir.str() + "/config'");
  ed.keys("@ ", "W.QOR *");
  ed.keys("L", "Share link: a page that plays W");
  ed.keys(kRight, "MIDI music: off");
  ed.keys(kDown + kRight + kRight, "PC speaker: on");
  ed.keys(kRight, "PC speaker: asked");
  ed.keys(kLeft, "PC speaker: on");
  ed.keys("\r", "The share link of W (");
  EXPECT_TRUE(
      ed.term().waitForText("https://worlds.example/play.html?midi=&music=off&speaker=on#wo"))
      << ed.term().screenText();
  ed.keys(" ", "Row 1, column 1");
  // Music on wants the tune beside the world.
  ed.keys("L" + kRight + "\r", "Music on needs its tune: W.MID beside the world");
  ed.keys("q", "unsaved changes");
  ed.term().send("n");
  EXPECT_EQ(ed.term().waitExit(), 0);
  EXPECT_TRUE(ed.term().waitForText("&name=W")) << ed.term().screenText();
}

// Save as refuses a folder or a FIFO (which a plain write would turn into
// a regular file), asks before replacing a file that holds no world, and
// takes a name typed in one burst whole. Saved again under the same name,
// or as the file being edited, FILE~ stays the file as it was first.
TEST(Editor, SaveAsRefusesWhatIsNoFileAsksBeforeANonWorldAndTakesABurst) {
  TempDir dir;
  const std::string world(kWorldFileSize, '\0'), tune = "MThd a tune, not a world";
  dir.write("W.QOR", world);
  dir.write("TUNE.MID", tune);
  std::filesystem::create_directory(dir.path() / "sub");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  Editor ed(dir, "W.QOR");
  ed.keys("1 ", "W.QOR *");
  const std::string clear = times(6, "\x7f");
  const struct {
    const char* name;
    const char* says;
  } refused[] = {{"sub", "cannot save as sub: it is a folder"},
                 {"sub/", "cannot save as sub/: it is a folder"},
                 {".", "cannot save as .: it is a folder"},
                 {"pipe", "cannot save as pipe: it is a device or FIFO"}};
  for (const auto& r : refused) {
    ed.keys("a", "Save as: ");
    ed.keys(times(8, "\x7f") + r.name + "\r", r.says);
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / "pipe"));
  ed.keys("a" + clear + "TUNE.MID\r", "TUNE.MID is not a world: replace it?");
  ed.keys("n", "TUNE.MID stays as it was");
  EXPECT_EQ(readFile((dir.path() / "TUNE.MID").string()), tune);
  ed.keys("a" + clear + "TUNE.MID\r", "TUNE.MID is not a world: replace it?");
  ed.keys("y", "Saved TUNE.MID");
  ed.keys(kRight + "5 ", "TUNE.MID *");
  ed.keys("a\r", "Saved TUNE.MID");  // the name it has: no question
  EXPECT_EQ(readFile((dir.path() / "TUNE.MID~").string()), tune);
  // Forty keys at once, the name whole.
  const std::string name = "a-name-typed-in-one-burst-of-keys-x.QOR";
  ed.keys(joined("a", times(8, "\x7f"), name, "\r"), "Saved " + name);
  EXPECT_EQ(readFile((dir.path() / name).string()).size(), kWorldFileSize);
  ed.term().send("q");
  EXPECT_EQ(ed.term().waitExit(), 0);
  EXPECT_EQ(readFile((dir.path() / "W.QOR").string()), world);
}

// Saved as the file being edited, FILE~ is still the file as it was before
// this editing.
TEST(Editor, SaveAsTheFileBeingEditedKeepsItsFirstBackup) {
  TempDir dir;
  const std::string world(kWorldFileSize, '\0');
  dir.write("W.QOR", world);
  Editor ed(dir, "W.QOR");
  ed.keys("1 ", "W.QOR *");
  ed.keys("s", "Saved W.QOR");
  ed.keys(kRight + "5 ", "W.QOR *");
  ed.keys("a\r", "Saved W.QOR");
  ed.term().send("q");
  EXPECT_EQ(ed.term().waitExit(), 0);
  EXPECT_EQ(readFile((dir.path() / "W.QOR~").string()), world);
}

// The game plays in 80 x 24, and so does the editor: its one message row
// then carries the hint of a mode. A smaller terminal is told of the window.
TEST(Editor, EditsIn80By24AndTellsASmallerTerminalOfTheWindow) {
  TempDir dir;
  {
    Editor ed(dir, "T.QOR", "", "", 24);
    ed.keys("r", "Rectangle: move to the other corner");
    ed.keys(" ", "T.QOR *");
    ed.keys("q", "unsaved changes: s saves and quits");
    ed.term().send("n");
    EXPECT_EQ(ed.term().waitExit(), 0);
  }
  Editor small(dir, "T.QOR", "", "", 23);
  EXPECT_TRUE(small.term().waitForText("qor-world edit --frontend=window edits in a window"))
      << small.term().screenText();
  small.term().resize(25, 80);
  small.keys("q", "");
  EXPECT_EQ(small.term().waitExit(), 0) << small.term().screenText();
}

// Keyboard painting: draw mode paints while moving, text mode types a
// sign into the cells, o draws a rectangle's outline; what a paste loses
// at the edge and a start cell that moves are said.
TEST(Editor, DrawTextOutlineAndWhatAnEditSays) {
  TempDir dir;
  {
    Editor ed(dir, "P.QOR");
    ed.keys("1d", "Draw: moving paints the brush");
    ed.keys(kRight + kRight + kDown, "Row 2, column 3");
    ed.keys("d", "Row 2, column 3");
    ed.keys(times(2, kDown) + "t", "Text: type into the cells");
    ed.keys("OK\rGO", "Row 5, column 5");
    // Esc on its own (a key after it at once would be Alt with that key).
    ed.term().send("\x1b");
    EXPECT_TRUE(ed.term().waitFor(
        [&] { return ed.term().screenText().find("Text: type") == std::string::npos; }));
    ed.keys(kDown + "r", "Rectangle:");
    ed.keys(times(3, kRight) + kDown + kDown + "o", "Row 8, column 8");
    ed.keys(times(5, kUp) + "y" + kRight + " ", "Copied 1 x 2 cells");
    ed.keys("\x1b[F", "Row 3, column 59");  // End: the last column
    ed.keys("v", "Pasted 1 x 1 of the 1 x 2 cells copied: the board's edge cut the rest");
    ed.keys("@ " + kDown + " ", "The start cell moved here from row 3, column 59");
    ed.keys("s", "Saved P.QOR");
    ed.term().send("q");
    EXPECT_EQ(ed.term().waitExit(), 0);
  }
  const WorldFile w = decodeWorldFile(readFile((dir.path() / "P.QOR").string()));
  for (const auto& [r, c] : {std::pair{1, 1}, {1, 2}, {1, 3}, {2, 3}})
    EXPECT_EQ(w.at(1, r, c).glyph, 219) << r << "," << c;
  EXPECT_EQ(w.at(1, 2, 2).glyph, 0);
  EXPECT_EQ(w.at(1, 4, 3).glyph, 'O');
  EXPECT_EQ(w.at(1, 4, 4).glyph, 'K');
  EXPECT_EQ(w.at(1, 5, 3).glyph, 'G') << "Enter goes under the first character";
  EXPECT_EQ(w.at(1, 5, 4).glyph, 'O');
  EXPECT_EQ(w.at(1, 6, 5).glyph, 219);
  EXPECT_EQ(w.at(1, 8, 8).glyph, 219);
  EXPECT_EQ(w.at(1, 7, 6).glyph, 0) << "the outline is hollow";
  EXPECT_EQ(w.at(1, 4, 59).marker, 1);
  EXPECT_EQ(w.at(1, 3, 59).marker, 0);
  // Undone back to the saved state, quitting asks nothing.
  Editor again(dir, "P.QOR");
  again.keys("5 ", "P.QOR *");
  again.keys("u", "Undone");
  again.term().send("q");
  EXPECT_EQ(again.term().waitExit(), 0) << again.term().screenText();
}

// A finding longer than the message rows says so, and e shows it whole.
TEST(Editor, AFindingTooLongForTheMessageRowsIsShownWhole) {
  TempDir dir;
  dir.write("C.QOR", test::makeWorld({"   #o#", "   ###", "", "", "", "", "", "", "", "", "",
                                      "",       "",       "", "", "", "", "", "", "", "", "    @"},
                                     {"", "", "", "", "", "", "", "", "         @"}, {.south = 1}));
  Editor ed(dir, "C.QOR");
  ed.keys(times(4, kRight), "(e: whole)");
  ed.keys("e", "The check at row 1, column 5");
  EXPECT_TRUE(ed.term().waitForText("and empties that cell")) << ed.term().screenText();
  ed.keys(" ", "Row 1, column 5");
  ed.term().send("q");
  EXPECT_EQ(ed.term().waitExit(), 0);
}

}  // namespace
}  // namespace qor
