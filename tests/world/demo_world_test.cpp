// The bundled demo world: everything in it can be reached in play.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <set>
#include <sstream>

#include "reach.h"
#include "world/glyphs.h"
#include "world/world_file.h"

namespace qor {
namespace {

TEST(DemoWorld, EveryItemKeyAndDoorCanBeReached) {
  std::ifstream f(std::string(QOR_BINARY_DIR) + "/worlds/DEMO.QOR", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  // A file that could not be opened gives an empty string and stops the test here, before
  // decoding.
  ASSERT_EQ(ss.str().size(), kWorldFileSize);
  WorldFile w = decodeWorldFile(ss.str());

  // What the world holds.
  std::set<int> glyphs, keySlots, doorSlots;
  // Indexed by board number 1 or 2; element 0 stays unused.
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
        // A key carries its colour in the foreground, a door in the background; keySlot maps
        // either to the slot that pairs them.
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
  // Equality works both ways: no door lacks a key of its slot, and no key is without a door.
  EXPECT_EQ(doorSlots, keySlots);
  bool darkAndBright = false;
  // Looks for a colour from 1 to 6 and the one 8 above it under the same slot, such as 1 and 9.
  for (const auto& [slot, colour] : slotColours)
    if (colour >= 1 && colour <= 6 && slotColours.count({slot, colour + 8})) darkAndBright = true;
  EXPECT_TRUE(darkAndBright) << "a dark and a bright colour of one slot";
  bool keyElsewhere = false;
  // 3 - b is the other board. A slot counts when its key lies there and not on board b, while
  // board b has a door of that slot, so the player must cross to open it.
  for (int b = 1; b <= 2; ++b)
    for (int s : keySlotsOn[static_cast<size_t>(3 - b)])
      if (!keySlotsOn[static_cast<size_t>(b)].count(s))
        for (int r = 1; r <= 23; ++r)
          for (int c = 1; c <= 59; ++c)
            if (w.at(b, r, c).glyph == 8 && keySlot(w.at(b, r, c).bg) == s) keyElsewhere = true;
  EXPECT_TRUE(keyElsewhere) << "a door whose key lies on the other board";

  // Play it with the game's rules for stepping and crossing.
  const tool::Reach reach = tool::reachWorld(w);
  // The entries are indexed by board number, like those above.
  EXPECT_TRUE(reach.boardReached[1] && reach.boardReached[2]);
  EXPECT_TRUE(reach.boardLeft[1] && reach.boardLeft[2]) << "both boards can be left";
  for (int b = 1; b <= 2; ++b)
    for (int r = 1; r <= 23; ++r)
      for (int c = 1; c <= 59; ++c) {
        // Doors are checked along with the items, since the search records an opened door in
        // `taken` too. EXPECT rather than ASSERT lets one run list every cell that was not
        // reached.
        const int g = w.at(b, r, c).glyph;
        if (g == kHeartGlyph || g == kGemGlyph || g == kTorchGlyph || g == kAmmoGlyph ||
            g == kKeyGlyph || g == kDoorGlyph) {
          EXPECT_TRUE(reach.taken[static_cast<size_t>(b)].test(tool::boardSlot(r, c)))
              << "glyph " << g << " at board " << b << " (" << r << ", " << c
              << ") cannot be reached";
        }
      }
}

}  // namespace
}  // namespace qor
