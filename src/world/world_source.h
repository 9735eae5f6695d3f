#pragma once
// The text source of a world, as people write it and as `qor-world dump`
// writes it back (docs/world-format.md describes the format). Parsing turns
// a source into the 10869 bytes of a world file; dumping turns any world
// into a source that parses back to the same bytes.
#include <string>
#include <string_view>
#include <vector>

#include "world/world_file.h"

namespace qor {

struct SourceError {
  int line = 0;    // 1-based
  int column = 0;  // 1-based, counted in characters
  std::string message;
};

// "FILE:LINE:COLUMN: message"
std::string formatSourceError(std::string_view file, const SourceError& error);

// False with `error` set (the first fault found) when the source is bad.
bool parseWorldSource(std::string_view text, WorldFile& world, SourceError& error);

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
