// check: what an author needs to know about a world file, read as the game
// reads it (colours clamped, the screen as the collision map).
#include <array>
#include <string>
#include <vector>

#include "tool.h"
#include "world/glyphs.h"
#include "world/world_file.h"

namespace qor::tool {

namespace {

constexpr const char* kSlotNames[8] = {"",           "white",     "light blue",    "light green",
                                       "light cyan", "light red", "light magenta", "yellow"};
constexpr const char* kBoardNames[3] = {"", "north", "south"};

std::string where(int board, int row, int col) {
  return std::string(kBoardNames[board]) + " row " + std::to_string(row) + ", column " +
         std::to_string(col);
}

std::string place(int row, int col) {
  return "row " + std::to_string(row) + ", column " + std::to_string(col);
}

std::string plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string exitText(uint8_t v) {
  return v == 0 ? std::string("closed") : "open (" + std::to_string(v) + ")";
}

// What a control code in a board cell does to the picture when the board is
// drawn (the cell itself then shows no character of its own).
std::string controlEffect(int code, int row, int col) {
  switch (code) {
    case 7:
      return "code 7 (bell): the bell sounds at every draw of the board; the cell keeps what the "
             "page showed before";
    case 9: {
      const int stop = ((col - 1) / 8 + 1) * 8;  // the column before the next tab stop
      std::string s = "code 9 (tab): blanks in the cell's colours from column " +
                      std::to_string(col) + " to column " + std::to_string(stop);
      if (stop >= 60) s += ", into the sidebar up to column " + std::to_string(stop);
      return s + "; later cells of the row draw over those on the board";
    }
    case 10:
      return "code 10 (line feed): the cell keeps what the page showed before";
    case 11:
      return "code 11 (home): the cell keeps what the page showed before";
    case 12:
      return "code 12 (clear): clears the page in mid-draw; every cell drawn before " +
             place(row, col) + " and the sidebar are lost from the picture";
    case 13:
      return "code 13 (carriage return): the cell keeps what the page showed before";
    default:
      return "code " + std::to_string(code) +
             " (cursor move): the cell keeps what the page showed before";
  }
}

bool isControl(int code) {
  return code == 7 || code == 9 || code == 10 || code == 11 || code == 12 || code == 13 ||
         (code >= 28 && code <= 31);
}

}  // namespace

std::string checkWorld(const WorldFile& w, size_t fileSize, bool& northStart) {
  std::string out;
  std::vector<std::string> problems;

  out += "Size: " + std::to_string(fileSize) + " bytes";
  if (fileSize == kWorldFileSize)
    out += " (a whole world)\n";
  else if (fileSize < kWorldFileSize)
    out += " (shorter than 10869: the missing " + std::to_string(kWorldFileSize - fileSize) +
           " bytes load as zeros)\n";
  else
    out += " (longer than 10869: the last " + std::to_string(fileSize - kWorldFileSize) +
           " bytes are ignored)\n";
  out += "Exits (both boards): north " + exitText(w.exits[kNorth]) + ", south " +
         exitText(w.exits[kSouth]) + ", east " + exitText(w.exits[kEast]) + ", west " +
         exitText(w.exits[kWest]) + "\n";

  std::array<int, 8> keys{}, doors{};
  int slotlessKeys = 0, clampedColours = 0;
  std::vector<std::string> controls;
  northStart = false;

  for (int board = 1; board <= 2; ++board) {
    std::vector<std::pair<int, int>> starts;
    int hearts = 0, gems = 0, torches = 0, ammo = 0;
    std::array<int, 8> boardKeys{}, boardDoors{};
    for (int row = 1; row <= kBoardRows; ++row) {
      for (int col = 1; col <= kBoardCols; ++col) {
        const CellRecord& raw = w.at(board, row, col);
        const int glyph = raw.glyph, fg = loadedFg(raw.fg), bg = loadedBg(raw.bg);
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
        if (isControl(glyph))
          controls.push_back(where(board, row, col) + ": " + controlEffect(glyph, row, col));
      }
    }
    out += "\n" + std::string(board == 1 ? "North" : "South") + " board:\n";
    if (starts.empty()) {
      out += board == 1 ? "  Start cell: none (the game starts the player at row 1, column 1 as a "
                          "white face)\n"
                        : "  Start cell: none (the player keeps the place the crossing gave)\n";
    } else if (starts.size() == 1) {
      out += "  Start cell: " + place(starts[0].first, starts[0].second) + "\n";
      const CellRecord& c = w.at(board, starts[0].first, starts[0].second);
      if (isControl(c.glyph))
        out += "  The start cell's glyph " + std::to_string(c.glyph) +
               (c.glyph <= 13 ? " is a control code: the player is drawn as a face (code 2)\n"
                              : " moves the cursor: the player shows no character of its own\n");
    } else {
      out += "  Start cells: " + std::to_string(starts.size()) + " (";
      for (size_t i = 0; i < starts.size(); ++i)
        out += (i ? "; " : "") + place(starts[i].first, starts[i].second);
      out += "); the last one, " + place(starts.back().first, starts.back().second) + ", wins\n";
    }
    if (board == 1) northStart = !starts.empty();
    out += "  Items: " + plural(hearts, "heart", "hearts") + ", " + plural(gems, "gem", "gems") +
           ", " + plural(torches, "torch", "torches") + ", " +
           plural(ammo, "ammunition", "ammunition") + "\n";
    for (int kind = 0; kind < 2; ++kind) {
      const auto& counts = kind == 0 ? boardKeys : boardDoors;
      std::string line;
      for (int s = 1; s <= 7; ++s) {
        if (!counts[static_cast<size_t>(s)]) continue;
        line += (line.empty() ? "" : ", ") + std::string("slot ") + std::to_string(s) + " (" +
                kSlotNames[s] + ") " + std::to_string(counts[static_cast<size_t>(s)]);
      }
      out += std::string(kind == 0 ? "  Keys by slot: " : "  Doors by slot: ") +
             (line.empty() ? "none" : line) + "\n";
    }
    for (size_t s = 1; s <= 7; ++s) {
      keys[s] += boardKeys[s];
      doors[s] += boardDoors[s];
    }
  }

  out += "\nWhole world:\n";
  std::string shortSlots;
  for (size_t s = 1; s <= 7; ++s) {
    out += "  Slot " + std::to_string(s) + " (" + kSlotNames[s] +
           "): " + plural(keys[s], "key", "keys") + ", " + plural(doors[s], "door", "doors") + "\n";
    if (keys[s] < doors[s])
      problems.push_back("slot " + std::to_string(s) + " (" + kSlotNames[s] + ") has " +
                         plural(doors[s], "door", "doors") + " but " +
                         plural(keys[s], "key", "keys") + "; each door uses up a key");
  }
  if (slotlessKeys)
    problems.push_back(plural(slotlessKeys, "key has", "keys have") +
                       " a blinking colour (16..31), which fills no slot");
  if (clampedColours)
    out += "  " + plural(clampedColours, "cell holds", "cells hold") +
           " colour bytes the game clamps (foreground above 31 shows as 31, background above 15 as "
           "0)\n";

  out += "\nControl codes in cells: " +
         (controls.empty() ? std::string("none") : std::to_string(controls.size())) + "\n";
  for (const std::string& c : controls) out += "  " + c + "\n";

  if (!northStart)
    problems.insert(problems.begin(), "the north board has no start cell (marker 1)");
  out +=
      "\nProblems: " + (problems.empty() ? std::string("none") : std::to_string(problems.size())) +
      "\n";
  for (const std::string& p : problems) out += "  " + p + "\n";
  return out;
}

}  // namespace qor::tool
