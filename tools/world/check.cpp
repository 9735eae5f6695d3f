// check: what an author needs to know about a world file, read as the game
// reads it (colours clamped, the screen as the collision map).
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "rules.h"
#include "tool.h"
#include "world/glyphs.h"
#include "world/rules.h"
#include "world/world_file.h"

namespace qor::tool {

namespace {

std::string place(int row, int col) {
  return "row " + std::to_string(row) + ", column " + std::to_string(col);
}

// Zero takes the plural form, as in "0 hearts"; a word without one, such as ammunition, is passed
// twice.
std::string plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Any value but 0 counts as open, and the byte itself is shown: 5 gives "open (5)".
std::string exitText(uint8_t v) {
  return v == 0 ? std::string("closed") : "open (" + std::to_string(v) + ")";
}

}  // namespace

// Builds the whole report as one string and changes nothing. The world comes in decoded, so `size`
// is needed to tell a short or long file from a whole one; without it the world is reported as
// built from the source. The findings are worked out by the caller and are only counted and listed
// here.
std::string checkWorld(const WorldFile& w, std::optional<size_t> size,
                       const std::vector<Finding>& findings) {
  std::string out;

  // The fallback is never printed, since a missing size takes the first branch. A file of 10000
  // bytes is reported as missing 869. The messages spell out 10869, so they must change along with
  // kWorldFileSize.
  const size_t fileSize = size.value_or(kWorldFileSize);
  if (!size)
    out += "Size: a whole world, built from the source\n";
  else if (fileSize == kWorldFileSize)
    out += "Size: 10869 bytes (a whole world)\n";
  else if (fileSize < kWorldFileSize)
    out += "Size: " + std::to_string(fileSize) + " bytes (shorter than 10869: the missing " +
           std::to_string(kWorldFileSize - fileSize) + " bytes load as zeros)\n";
  else
    out += "Size: " + std::to_string(fileSize) + " bytes (longer than 10869: the last " +
           std::to_string(fileSize - kWorldFileSize) + " bytes are ignored)\n";
  out += "Exits (both boards): north " + exitText(w.exits[kNorth]) + ", south " +
         exitText(w.exits[kSouth]) + ", east " + exitText(w.exits[kEast]) + ", west " +
         exitText(w.exits[kWest]) + "\n";

  // Indexed by slot, 1 to 7. Entry 0 is there only so that a slot number can be the index; no line
  // of the report reads it.
  std::array<int, 8> keys{}, doors{};
  int slotlessKeys = 0, clampedColours = 0;

  for (int board = 1; board <= 2; ++board) {
    // Filled row by row and left to right, so back() is the last start cell in reading order, the
    // one reported as winning.
    std::vector<std::pair<int, int>> starts;
    int hearts = 0, gems = 0, torches = 0, ammo = 0;
    std::array<int, 8> boardKeys{}, boardDoors{};
    for (int row = 1; row <= kBoardRows; ++row) {
      for (int col = 1; col <= kBoardCols; ++col) {
        const CellRecord& raw = w.at(board, row, col);
        const int glyph = raw.glyph, fg = loadedFg(raw.fg), bg = loadedBg(raw.bg);
        // Counts cells, not bytes: a cell with both colours out of range adds one. The count runs
        // over both boards.
        if (fg != raw.fg || bg != raw.bg) ++clampedColours;
        if (raw.marker == 1) starts.emplace_back(row, col);
        switch (glyph) {
          case kHeartGlyph:
            ++hearts;
            break;
          case kGemGlyph:
            ++gems;
            break;
          case kTorchGlyph:
            ++torches;
            break;
          case kAmmoGlyph:
            ++ammo;
            break;
          case kKeyGlyph:
            // A key's slot comes from its foreground, a door's from its background. Slot 0 means
            // none, so such a key is counted apart. The clamped colour is used: a raw foreground
            // of 200 is judged as 31.
            if (keySlot(fg))
              ++boardKeys[static_cast<size_t>(keySlot(fg))];
            else
              ++slotlessKeys;
            break;
          case kDoorGlyph:
            ++boardDoors[static_cast<size_t>(keySlot(bg))];
            break;
          default:
            break;
        }
      }
    }
    out.append("\n").append(board == 1 ? "North" : "South").append(" board:\n");
    if (starts.empty()) {
      out += board == 1 ? "  Start cell: none (the game starts the player at row 1, column 1 as a "
                          "white face)\n"
                        : "  Start cell: none (the player keeps the place the crossing gave)\n";
    } else if (starts.size() == 1) {
      out += "  Start cell: " + place(starts[0].first, starts[0].second) + "\n";
    } else {
      out += "  Start cells: " + std::to_string(starts.size()) + " (";
      for (size_t i = 0; i < starts.size(); ++i)
        out += (i ? "; " : "") + place(starts[i].first, starts[i].second);
      out += "); the last one, " + place(starts.back().first, starts.back().second) + ", wins\n";
    }
    out += "  Items: " + plural(hearts, "heart", "hearts") + ", " + plural(gems, "gem", "gems") +
           ", " + plural(torches, "torch", "torches") + ", " +
           plural(ammo, "ammunition", "ammunition") + "\n";
    // The first pass lists the keys, the second the doors. Slots with a count of 0 are left out,
    // and "none" stands in when all seven are empty.
    for (int kind = 0; kind < 2; ++kind) {
      const auto& counts = kind == 0 ? boardKeys : boardDoors;
      std::string line;
      for (int s = 1; s <= 7; ++s) {
        if (!counts[static_cast<size_t>(s)]) continue;
        line += (line.empty() ? "" : ", ") + rules::slotName(s) + " " +
                std::to_string(counts[static_cast<size_t>(s)]);
      }
      out += std::string(kind == 0 ? "  Keys by slot: " : "  Doors by slot: ") +
             (line.empty() ? "none" : line) + "\n";
    }
    // Added up only after the board's own lines are written, as the arrays above start from zero
    // again for the second board.
    for (size_t s = 1; s <= 7; ++s) {
      keys[s] += boardKeys[s];
      doors[s] += boardDoors[s];
    }
  }

  out += "\nWhole world:\n";
  for (size_t s = 1; s <= 7; ++s) {
    std::string name = rules::slotName(static_cast<int>(s));
    // The name opens the line here, so its first letter becomes a capital. This holds only while
    // each slot name begins with an "s".
    name[0] = 'S';
    out += "  " + name + ": " + plural(keys[s], "key", "keys") + ", " +
           plural(doors[s], "door", "doors") + " (" + rules::slotColours(static_cast<int>(s)) +
           ")\n";
  }
  if (slotlessKeys)
    out += "  " + plural(slotlessKeys, "key has", "keys have") +
           " a blinking colour (16..31), which fills no slot\n";
  if (clampedColours)
    out += "  " + plural(clampedColours, "cell holds", "cells hold") +
           " colour bytes the game clamps (foreground above 31 shows as 31, background above 15 as "
           "0)\n";

  // The severity's number is the index, so the enumerators must stay within 0 to 2, in the order
  // error, warning, note that the summary line prints.
  int counts[3] = {0, 0, 0};
  for (const Finding& f : findings) ++counts[static_cast<int>(f.severity)];
  out += "\nFindings: " + plural(counts[0], "error", "errors") + ", " +
         plural(counts[1], "warning", "warnings") + ", " + plural(counts[2], "note", "notes") +
         "\n";
  for (const Finding& f : findings)
    out += std::string("  ") + severityName(f.severity) + ": " + f.text() + "\n";
  return out;
}

}  // namespace qor::tool
