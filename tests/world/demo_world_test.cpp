// The bundled demo world: everything in it can be reached in play.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "world/glyphs.h"
#include "world/world_file.h"

namespace qor {
namespace {

TEST(DemoWorld, EveryItemKeyAndDoorCanBeReached) {
  std::ifstream f(std::string(QOR_BINARY_DIR) + "/worlds/DEMO.QOR", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  ASSERT_EQ(ss.str().size(), kWorldFileSize);
  WorldFile w = decodeWorldFile(ss.str());

  // What the world holds.
  std::set<int> glyphs, keySlots, doorSlots;
  std::array<std::set<int>, 3> keySlotsOn;
  std::set<std::pair<int, int>> slotColours;  // (slot, colour) of keys and doors
  std::array<std::pair<int, int>, 3> start{};
  for (int b = 1; b <= 2; ++b) {
    int starts = 0;
    for (int r = 1; r <= 23; ++r)
      for (int c = 1; c <= 59; ++c) {
        const CellRecord& cell = w.at(b, r, c);
        glyphs.insert(cell.glyph);
        if (cell.marker == 1) {
          ++starts;
          start[static_cast<size_t>(b)] = {r, c};
        }
        if (cell.glyph == kKeyGlyph) {
          keySlots.insert(keySlot(cell.fg));
          keySlotsOn[static_cast<size_t>(b)].insert(keySlot(cell.fg));
          slotColours.insert({keySlot(cell.fg), cell.fg});
        }
        if (cell.glyph == 8) {
          doorSlots.insert(keySlot(cell.bg));
          slotColours.insert({keySlot(cell.bg), cell.bg});
        }
      }
    EXPECT_EQ(starts, 1) << "board " << b;
  }
  for (int g : {kSolidWallGlyph, kShadeWallGlyph, kSpadeWallGlyph, kBreakableGlyph, kHeartGlyph,
                kGemGlyph, kTorchGlyph, kAmmoGlyph, kKeyGlyph, kDoorGlyph})
    EXPECT_TRUE(glyphs.count(g)) << "glyph " << g;
  EXPECT_GE(keySlots.size(), 3u);
  EXPECT_EQ(doorSlots, keySlots);
  bool darkAndBright = false;
  for (const auto& [slot, colour] : slotColours)
    if (colour >= 1 && colour <= 6 && slotColours.count({slot, colour + 8})) darkAndBright = true;
  EXPECT_TRUE(darkAndBright) << "a dark and a bright colour of one slot";
  bool keyElsewhere = false;
  for (int b = 1; b <= 2; ++b)
    for (int s : keySlotsOn[static_cast<size_t>(3 - b)])
      if (!keySlotsOn[static_cast<size_t>(b)].count(s))
        for (int r = 1; r <= 23; ++r)
          for (int c = 1; c <= 59; ++c)
            if (w.at(b, r, c).glyph == 8 && keySlot(w.at(b, r, c).bg) == s) keyElsewhere = true;
  EXPECT_TRUE(keyElsewhere) << "a door whose key lies on the other board";

  // Play it with the game's rules for stepping: walls stop, a door needs a
  // key of its slot and uses it up, everything else is walked onto (and an
  // item taken); a crossing of the north or south edge is tested against the
  // cell of the board being left where the player comes in, and the new
  // board puts the player on its start cell.
  std::array<int, 8> keys{};
  std::set<int> boardsSeen = {1};
  bool progress = true;
  while (progress) {
    progress = false;
    for (int b : std::set<int>(boardsSeen)) {
      std::vector<std::pair<int, int>> todo = {start[static_cast<size_t>(b)]};
      std::set<std::pair<int, int>> seen;
      while (!todo.empty()) {
        const auto [r, c] = todo.back();
        todo.pop_back();
        if (!seen.insert({r, c}).second) continue;
        for (const auto& [dr, dc] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          int nr = r + dr, nc = c + dc;
          if (nc < 1 || nc > 59) continue;  // east and west: closed in this world
          if (nr < 1 || nr > 23) {
            const bool south = nr > 23;
            if (!w.exits[south ? kSouth : kNorth]) continue;
            if (isWallGlyph(w.at(b, south ? 1 : 23, nc).glyph)) continue;
            if (boardsSeen.insert(south ? 2 : 1).second) progress = true;
            continue;
          }
          CellRecord& cell = w.at(b, nr, nc);
          if (isWallGlyph(cell.glyph)) continue;
          if (cell.glyph == 8) {
            int& k = keys[static_cast<size_t>(keySlot(cell.bg))];
            if (k == 0) continue;
            --k;
            cell = CellRecord{};
            progress = true;
          } else if (cell.glyph == kKeyGlyph) {
            ++keys[static_cast<size_t>(keySlot(cell.fg))];
            cell = CellRecord{};
            progress = true;
          } else if (cell.glyph == kHeartGlyph || cell.glyph == kGemGlyph ||
                     cell.glyph == kTorchGlyph || cell.glyph == kAmmoGlyph) {
            cell = CellRecord{};
          }
          todo.push_back({nr, nc});
        }
      }
    }
  }
  EXPECT_EQ(boardsSeen.size(), 2u);
  for (int b = 1; b <= 2; ++b)
    for (int r = 1; r <= 23; ++r)
      for (int c = 1; c <= 59; ++c) {
        const int g = w.at(b, r, c).glyph;
        EXPECT_TRUE(g != kHeartGlyph && g != kGemGlyph && g != kTorchGlyph && g != kAmmoGlyph &&
                    g != kKeyGlyph && g != kDoorGlyph)
            << "glyph " << g << " at board " << b << " (" << r << ", " << c
            << ") cannot be reached";
      }
}

}  // namespace
}  // namespace qor
