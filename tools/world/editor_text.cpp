// The board editor's words (editor_text.h).
#include "editor_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>

#include "console/cp437.h"
#include "editor.h"
#include "world/glyphs.h"
#include "world/rules.h"
#include "world/world_input.h"
#include "world/world_source.h"

namespace qor::tool {

namespace {

// The dark colours a background of 8..15 shows as, short.
constexpr std::array<const char*, 8> kShownBg = {"black", "blue",    "green", "cyan",
                                                 "red",   "magenta", "brown", "grey"};

std::string glyphText(uint8_t code) {
  // A blank and code 0 show nothing; the control codes show their glyphs.
  if (code == 0 || code == 32 || code == 255) return "(blank)";
  return cp437ToUtf8(code);
}

// A name shortened in its middle so that `text` with it is at most `room`
// characters long (UTF-8 counted as bytes: a name of the file system).
std::string shortName(std::string_view name, size_t room) {
  // A name that already fits comes back whole; only longer ones lose characters.
  if (name.size() <= room) return std::string(name);
  // With under 5 characters of room the name's start is kept without dots: room - 3 would leave
  // one character at most, and below 3 the unsigned subtraction would wrap.
  if (room < 5) return std::string(name.substr(0, room));
  // The tail gets about twice the head's share, so the end of a file name and its extension
  // survive. A room of 24 keeps 21 characters: 7 from the front, 14 from the back, with the three
  // dots between.
  const size_t keep = room - 3, head = keep / 3, tail = keep - head;
  return std::string(name.substr(0, head)) + "..." + std::string(name.substr(name.size() - tail));
}

}  // namespace

const char* colourWords(int colour) { return rules::colourWords(colour); }

// The words follow the colours as loadedFg and loadedBg give them, not the raw bytes of the
// record. A loaded foreground of 20 is listed as colour 4 with a fourth line, "blinking"; a loaded
// background of 12 reads "bg 12 shows red", since 12 % 8 picks the dark partner.
std::vector<std::string> cellLookLines(const CellRecord& cell) {
  const int fg = loadedFg(cell.fg), bg = loadedBg(cell.bg);
  std::vector<std::string> lines = {
      "glyph " + std::to_string(cell.glyph) + " " + glyphText(cell.glyph),
      "fg " + std::to_string(fg % 16) + " " + colourWords(fg % 16),
      bg < 8 ? "bg " + std::to_string(bg) + " " + colourWords(bg)
             : "bg " + std::to_string(bg) + " shows " + kShownBg[static_cast<size_t>(bg % 8)]};
  if (fg >= 16) lines.push_back("blinking");
  return lines;
}

std::string elementWords(const CellRecord& cell) {
  const CellRecord start{kFaceGlyph, 15, 0, 1};
  // The start cell is matched on the whole record and before the switch, so the same glyph in
  // other colours is not called a start cell.
  if (cell == start) return "start cell";
  switch (cell.glyph) {
    case kKeyGlyph:
      return "key";
    case kDoorGlyph:
      return "door";
    case kSolidWallGlyph:
    case kShadeWallGlyph:
      return "wall";
    case kSpadeWallGlyph:
      return "tree (wall)";
    case kBreakableGlyph:
      return "breakable";
    case kHeartGlyph:
      return "heart";
    case kGemGlyph:
      return "gem";
    case kTorchGlyph:
      return "torch";
    case kAmmoGlyph:
      return "ammunition";
    case 0:
    case 32:
      return "empty";
    default:
      // Only glyphs without a case of their own get here, so a wall look at this point belongs to
      // something that does not count as a wall above. Other glyphs have no words and give an
      // empty string.
      return rules::looksLikeWall(cell.glyph) ? "walks through" : "";
  }
}

std::string visibilityWords(const CellRecord& cell) {
  const rules::Step step = rules::stepOnto(cell.glyph);
  // Only things the player takes or opens are worth the note; for any other step the answer is
  // empty, whatever the colours.
  if (step != rules::Step::item && step != rules::Step::key && step != rules::Step::door) return "";
  const int fg = loadedFg(cell.fg), bg = loadedBg(cell.bg);
  if (!rules::invisibleLook(fg, bg)) return "";
  // The test above gets the full loaded colours, but the words name what is seen: % 16 takes off
  // the blinking and % 8 turns a bright background into its dark partner.
  return std::string("invisible: ") + rules::colourWords(fg % 16) + " on " +
         rules::colourWords(bg % 8);
}

// Counts the keys that fill one slot by walking every cell of both boards on each call; nothing is
// cached, so the number follows the edits at once. A key's slot comes from its foreground, a
// door's from its background.
int keysOfSlot(const WorldFile& world, int slot) {
  int n = 0;
  // Boards, rows and columns are numbered from 1, with the last one included.
  for (int b = 1; b <= 2; ++b)
    for (int r = 1; r <= kBoardRows; ++r)
      for (int c = 1; c <= kBoardCols; ++c) {
        const CellRecord& x = world.at(b, r, c);
        if (x.glyph == kKeyGlyph && keySlot(loadedFg(x.fg)) == slot) ++n;
      }
  return n;
}

// Sets `warning` on every call, so the caller need not clear it first. The result is empty for a
// cell that is neither door nor key. The brief form for a door returns before the keys are
// counted, so a missing key raises the warning only in the long form.
std::string keyDoorNote(const WorldFile& world, const CellRecord& cell, bool& warning, bool brief) {
  warning = false;
  if (cell.glyph == kDoorGlyph) {
    // The game asks for a key of the door's slot, from its background.
    const int slot = keySlot(loadedBg(cell.bg));
    if (brief) return "needs a slot " + std::to_string(slot) + " key";
    const std::string key = "a " + rules::slotColours(slot) + " key, " + rules::slotName(slot);
    const int keys = keysOfSlot(world, slot);
    if (keys == 0) {
      warning = true;
      return "Opened by " + key + "; no such key is on either board";
    }
    return "Opened by " + key + " (" + std::to_string(keys) + " on the boards)";
  }
  if (cell.glyph == kKeyGlyph) {
    const int fg = loadedFg(cell.fg), slot = keySlot(fg);
    // Slot 0 stands for no slot at all, so this must come before the texts that name a slot.
    if (slot == 0) {
      warning = true;
      return brief ? "blinks: opens none" : "A blinking key: it fills no slot, opens no door";
    }
    if (brief) return "fills slot " + std::to_string(slot);
    return std::string("A ") + rules::colourWords(fg) + " key, " + rules::slotName(slot) +
           ": it opens " + rules::slotColours(slot) + " doors";
  }
  return "";
}

// Looks the key up in the built-in legend, where the letters from 'a' on stand for the key
// colours: colour 4 seeks 'e'. Only the low four bits count, so 20 finds the same entry. Without
// an entry the result is a default CellRecord.
CellRecord keyCell(int colour) {
  for (const LegendEntry& e : builtInLegend())
    if (e.ch == static_cast<char32_t>(U'a' + (colour & 15))) return e.cell;
  return CellRecord{};
}

// As keyCell, but doors have the capital letters: colour 4 seeks 'E'.
CellRecord doorCell(int colour) {
  for (const LegendEntry& e : builtInLegend())
    if (e.ch == static_cast<char32_t>(U'A' + (colour & 15))) return e.cell;
  return CellRecord{};
}

// Starts from a copy, so all but the two colours stays as the brush had it. For a door `fg` is
// ignored, and both colours come from the legend's door for `bg`.
CellRecord withChartColour(const CellRecord& brush, int fg, int bg, bool blink) {
  CellRecord out = brush;
  if (brush.glyph == kDoorGlyph) {
    // A door's colour is its background; its glyph keeps the door's look,
    // blinking if it blinked or is asked to.
    const CellRecord door = doorCell(bg);
    out.fg = static_cast<uint8_t>(door.fg + (blink ? 16 : 0));
    out.bg = door.bg;
    return out;
  }
  // Blinking is stored as 16 added to the foreground, and `blink` alone decides it, because the
  // mask drops that bit from `fg` first. Foreground 14 with blink becomes 30.
  out.fg = static_cast<uint8_t>((fg & 15) + (blink ? 16 : 0));
  out.bg = static_cast<uint8_t>(bg & 15);
  return out;
}

// Gives the attribute to draw the cell under the cursor with, for one of two alternating phases.
// Both must look different from the cell itself and from each other, or the cursor would vanish or
// stop blinking on some cells. `attr` holds the foreground in its low four bits and the background
// in the next three.
uint8_t terminalCursorAttr(uint8_t attr, uint8_t glyph, bool phase) {
  // What a cell shows: a blank its background, a full block its
  // foreground, any other glyph both.
  const auto look = [glyph](int a) {
    if (glyph == 0 || glyph == 32 || glyph == 255) return (a >> 4) & 7;
    if (glyph == kSolidWallGlyph) return a & 15;
    return a & 0x7F;
  };
  const int fg = attr & 15, bg = (attr >> 4) & 7;
  const int own = look(attr);
  // The first phase: the colours swapped (a bright foreground becomes its
  // dark partner as a background), else black on grey or grey on black.
  int first = (fg % 8) << 4 | bg;
  // Swapping is not enough when it shows the same thing. A blank with attribute 0x77 shows 7; the
  // swap and 0x70 show 7 too, so 0x0F, which shows black, is taken.
  for (const int a : {first, 0x70, 0x0F, 0x1F})
    if (look(a) != own) {
      first = a;
      break;
    }
  if (phase) return static_cast<uint8_t>(first);
  // The second: white, black or yellow on red (or blue, green), unlike
  // both.
  for (const int a : {0x4F, 0x40, 0x4E, 0x1F, 0x10, 0x2F, 0x70})
    if (look(a) != own && look(a) != look(first)) return static_cast<uint8_t>(a);
  return 0x4F;
}

// Splits at white space, so runs of blanks and line breaks in the text become single spaces, and
// an empty text gives no lines. Lengths are counted in bytes. `width` must be at least 1, or the
// loop that cuts long words would never end.
std::vector<std::string> wrapWords(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string word, line;
  while (in >> word) {
    // A word longer than a line (a long file name) fills the line it
    // starts on and goes on in the next ones.
    if (word.size() > width && line.size() + 2 < width) {
      if (!line.empty()) line += " ";
      const size_t take = width - line.size();
      line += word.substr(0, take);
      word = word.substr(take);
      lines.push_back(line);
      line.clear();
    }
    // The 1 is the space that would join the word to the line.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    // `line` is empty whenever this loop runs, since a word this long has just pushed out whatever
    // was there; the pieces therefore keep their order.
    while (word.size() > width) {
      lines.push_back(word.substr(0, width));
      word = word.substr(width);
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Text that needs more than `rows` lines is cut, and three dots mark the cut. It needs at least
// one row and a width of 3 or more, because the last line is shortened to width - 3.
std::vector<std::string> fitLines(const std::string& text, size_t width, size_t rows) {
  std::vector<std::string> lines = wrapWords(text, width);
  if (lines.size() <= rows) return lines;
  lines.resize(rows);
  std::string& last = lines.back();
  // At width 80 a last line of 78 or more is cut to 77, so that the dots end exactly at the edge.
  if (last.size() + 3 > width) last.resize(width - 3);
  last += "...";
  return lines;
}

// What `arg` means depends on the message: a file name, a count, a glyph code or an edge. `arg2`
// is read only for kEditingShort and kSavedWithSource.
std::string message(Msg m, std::string_view arg, std::string_view arg2) {
  // Two rows of 80; the name in a message is the one part of no fixed
  // length, so it is cut to what the rest leaves.
  auto named = [&](std::string_view before, std::string_view after) {
    // With rows of 80, "Editing " alone leaves 160 - 8 - 8 = 144 characters for the name. The sum
    // is unsigned, so the fixed words must stay shorter than the two rows less 8; a longer text
    // would wrap it and leave the name uncut.
    const size_t room = 2 * kMessageWidth - 8 - before.size() - after.size();
    return std::string(before) + shortName(arg, room) + std::string(after);
  };
  const std::string small = shortName(arg, 24);  // a number, an edge's name
  switch (m) {
    case Msg::kNewWorld:
      return named("A new world: ",
                   " (s saves it). Arrows move; 1-9 0 @ - choose a brush, "
                   "Space places it; c colours, g glyphs, h all keys");
    case Msg::kEditing:
      return named("Editing ", "");
    case Msg::kEditingShort:
      return named("Editing ",
                   " (" + shortName(arg2, 12) + " bytes; saving writes the 10869 of a world)");
    case Msg::kSaved:
    case Msg::kSavedWithSource: {
      // What plays it: the game finds NAME.QOR by NAME; a source plays as
      // it is and builds into its world file.
      std::string after;
      if (namesWorldSource(std::string(arg))) {
        // Taking off six characters relies on namesWorldSource accepting only names with an ending
        // of that length.
        const std::string world = std::string(arg.substr(0, arg.size() - 6)) + ".QOR";
        after = ": " + playCommand(std::string(arg)) + " plays it; qor-world build " +
                std::string(arg) + " -o " + world + " makes its world file";
        // The build command is the first thing given up when the advice outgrows one row; how to
        // play the file matters more.
        if (after.size() > kMessageWidth)
          after = ": " + playCommand(std::string(arg)) + " plays it";
      } else if (namesWorldFile(arg)) {
        after = ": " + playCommand(std::string(arg)) + " plays it";
      } else {
        after = " (the game finds only NAME.QOR: a saves it as one)";
      }
      // Whatever the branch, advice longer than a row is dropped whole. This also bounds the
      // subtractions below, so some room is always left for the names.
      if (after.size() > kMessageWidth) after = "";
      if (m == Msg::kSaved) return named("Saved ", after);
      // The two names share what is left equally: with rows of 80 and no advice, (160 - 16) / 2 =
      // 72 characters each.
      const size_t room = (2 * kMessageWidth - 16 - after.size()) / 2;
      return "Saved " + shortName(arg, room) + " and " + shortName(arg2, room) + after;
    }
    case Msg::kPicked:
      return "Picked up the cell";
    case Msg::kCopied:
      return "Copied " + small + " cells; v pastes them at the cursor";
    case Msg::kNothingCopied:
      return "Nothing copied yet: y marks a block";
    case Msg::kUndone:
      return "Undone";
    case Msg::kNothingToUndo:
      return "Nothing to undo";
    case Msg::kRedone:
      return "Redone";
    case Msg::kNothingToRedo:
      return "Nothing to redo";
    case Msg::kEdgeOpen:
      return "The " + small + " edge is now open";
    case Msg::kEdgeClosed:
      return "The " + small + " edge is now closed";
    case Msg::kGlyphView:
      return "Each cell's own glyph (control codes too); i: the board as the game draws it";
    case Msg::kGameView:
      return "The board as the game draws it";
    case Msg::kBrushGlyph:
      return "Brush glyph: code " + small;
    case Msg::kBackFromGame:
      return "Back from the game";
    case Msg::kNoGameFolder:
      return "Cannot make a folder for the game";
    case Msg::kCheckFindsNothing:
      return "The check finds nothing";
    // kCount has no words and falls out to the empty string.
    case Msg::kCount:
      break;
  }
  return "";
}

// The results are string literals: they stay valid for the whole run, nobody frees them, and a
// value without a hint gives an empty string, not null.
const char* hint(Hint h) {
  switch (h) {
    case Hint::kRect:
      return "Rectangle: move to the other corner; Space fills it, o its outline; Esc cancels";
    case Hint::kLine:
      return "Line: move to its other end, Space draws it, Esc cancels";
    case Hint::kCopy:
      return "Copy: move to the other corner, Space copies the block (v pastes), Esc cancels";
    case Hint::kGlyphChart:
      return "Glyph chart: arrows choose, Space or Enter takes it, Esc cancels";
    case Hint::kColourChart:
      return "Colours: arrows choose, b blinks, Space or Enter takes them, Esc cancels";
    case Hint::kDoorChart:
      return "Door colours: Left, Right choose, b blinks, Space or Enter takes it, Esc cancels";
    case Hint::kAskQuit:
      return "unsaved changes: s saves and quits, n quits without saving, Esc goes back";
    case Hint::kGlyphKey:
      return "Type the character whose glyph the brush takes";
    case Hint::kInventory:
      return "Play with: arrows choose and change, digits type, Space a key; Enter plays, Esc";
    case Hint::kDraw:
      return "Draw: moving paints the brush (1-9 0 @ - change it); d or Esc stops";
    case Hint::kText:
      return "Text: type into the cells in the brush's colours; Enter: next row; Esc stops";
    case Hint::kShare:
      return "Share link: Up, Down choose; Left, Right change the answer; Enter makes it, Esc";
    case Hint::kCount:
      break;
  }
  return "";
}

}  // namespace qor::tool
