#pragma once
// What the board editor writes: the panel's lines about a cell, the key a
// door asks for, the colour and glyph charts' words, and every message and
// hint of the two message rows, each made to fit where it is shown.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "world/world_file.h"

namespace qor::tool {

inline constexpr int kPanelWidth = 20;    // columns 61..80
inline constexpr int kMessageWidth = 80;  // rows 24 and 25

// The sixteen colours as an author reads them ("light grey"); "?" outside.
const char* colourWords(int colour);

// A cell's look in panel lines: "glyph 219 █", "fg 7 light grey", "bg 0
// black", and "blinking" when it blinks; a background of 8..15 shows as
// its dark partner, and says so: "bg 12 shows red".
std::vector<std::string> cellLookLines(const CellRecord& cell);
// What the game makes of the cell, in a word or two: "wall", "door",
// "start cell", "walks through" (a glyph that looks like a wall), ...; ""
// for a glyph that is only drawn.
std::string elementWords(const CellRecord& cell);
// "invisible in play" for an item, key or door drawn in the colour of its
// background; "" otherwise.
std::string visibilityWords(const CellRecord& cell);

// The number of keys on both boards that fill `slot`.
int keysOfSlot(const WorldFile& world, int slot);
// What a key or a door says about the other: a door the key that opens it
// and a warning when no such key is on either board, a key the doors it
// opens (or that it opens none). Empty for other cells. `warning` is set
// when the text is one. `brief`: one panel line, without the count.
std::string keyDoorNote(const WorldFile& world, const CellRecord& cell, bool& warning,
                        bool brief = false);

// The cells the number keys give a key or a door of a colour (0..15).
CellRecord keyCell(int colour);
CellRecord doorCell(int colour);
// The brush after the colour chart: a door takes the chosen colour as its
// colour (its background) and keeps a door's look; every other brush takes
// the foreground (blinking or not) and the background.
CellRecord withChartColour(const CellRecord& brush, int fg, int bg, bool blink);

// The look of the editor's cursor on a cell of the terminal: the cell's
// colours swapped in one phase, another pair in the other, both unlike
// the cell's own (a blank shows only its background, so the backgrounds
// differ). Blink bits are dropped: the cursor itself blinks.
uint8_t terminalCursorAttr(uint8_t attr, uint8_t glyph, bool phase);

// Words cut into lines of `width`; a word longer than a line is split.
std::vector<std::string> wrapWords(const std::string& text, size_t width);
// At most `rows` lines of `width`: what does not fit ends in "...".
std::vector<std::string> fitLines(const std::string& text, size_t width, size_t rows);

// The messages of the message rows (two rows at most; a name that would
// make one longer is shortened in its middle) and the hints of the modes
// (one row, always the same).
enum class Msg {
  kNewWorld,      // a new file: the keys to start with
  kEditing,       // a file opened
  kEditingShort,  // a file of another length than a world's
  kSaved,
  kSavedWithSource,
  kPicked,
  kCopied,  // arg: "3 x 4"
  kNothingCopied,
  kUndone,
  kNothingToUndo,
  kRedone,
  kNothingToRedo,
  kEdgeOpen,  // arg: "North"
  kEdgeClosed,
  kGlyphView,
  kGameView,
  kBrushGlyph,  // arg: the code
  kBackFromGame,
  kNoGameFolder,
  kCheckFindsNothing,
  kCount
};
std::string message(Msg m, std::string_view arg = {}, std::string_view arg2 = {});

enum class Hint {
  kRect,
  kLine,
  kCopy,
  kGlyphChart,
  kColourChart,
  kDoorChart,
  kAskQuit,
  kGlyphKey,
  kInventory,
  kShare,
  kDraw,
  kText,
  kCount
};
const char* hint(Hint h);

}  // namespace qor::tool
