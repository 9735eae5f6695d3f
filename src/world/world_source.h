#pragma once
// The text source of a world, as people write it and as `qor-world dump`
// writes it back (docs/world-format.md describes the format). Parsing turns
// a source into the 10869 bytes of a world file; dumping turns any world
// into a source that parses back to the same bytes.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/catches.h"
#include "world/world_file.h"

namespace qor {

struct SourceError {
  int line = 0;    // 1-based
  int column = 0;  // 1-based, counted in characters
  std::string message;
};

// "FILE:LINE:COLUMN: message"
std::string formatSourceError(std::string_view file, const SourceError& error);

// Where the parts of a parsed source stand (line numbers 1-based), so that
// it can be rewritten for a changed world with the rest of it kept.
struct SourceLayout {
  std::array<std::array<int, 23>, 3> rowLines{};  // [board][row - 1]
  std::array<int, 4> exitLines{};                 // by Edge; 0: not given
  struct LegendLine {
    char32_t ch;
    CellRecord cell;
    int line;
  };
  std::vector<LegendLine> legend;                 // the source's own entries, in order
  std::vector<std::pair<size_t, int>> cellLines;  // WorldFile slot, line
  int firstBoardLine = 0;
  int byteOrderMark = 0;  // 3 when the text starts with one
};

// False with `error` set (the first fault found) when the source is bad.
// `layout`, when given, is filled for a good one.
QOR_CATCHES bool parseWorldSource(std::string_view text, WorldFile& world, SourceError& error,
                                  SourceLayout* layout = nullptr);

// `original`, a source that parses, rewritten to describe `world`: every
// line whose cells, exits and legend are unchanged stays as it was
// (comments, blank lines and the legend's letters too), changed cells take
// a character of the source's legend for their look, or a new legend entry.
// With nothing changed it is `original` byte for byte.
std::string updateWorldSource(std::string_view original, const WorldFile& world);

// GLYPH FG BG [MARKER] of a cell as a source writes it: "219 lightgrey black".
std::string cellValueText(const CellRecord& cell);

// A source for any world; `note` (if any) goes into its comment header.
std::string dumpWorldSource(const WorldFile& world, std::string_view note = {});

struct LegendEntry {
  char32_t ch;
  CellRecord cell;
  const char* meaning;
};
// The entries every source has without writing them.
const std::vector<LegendEntry>& builtInLegend();

// The names of the sixteen text colours, 0..15 ("black" .. "white").
const char* colourName(int colour);

}  // namespace qor
