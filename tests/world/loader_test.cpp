// The world loader on real files read through the console.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "frontend/headless_host.h"
#include "world/game.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"
#include "world/world.h"
#include "world/world_file.h"

namespace qor {
namespace {

using test::TempDir;

// Feeds byte strings to loadWorld() through a real file and compares the resulting map and game
// state with values worked out from those bytes. A test builds its content, passes it to load()
// with a TempDir and a Loaded, and then reads l.game. The contents use one layout: eight header
// bytes, a flag byte, four exit bytes, then four bytes a cell, so cell i starts at offset 13 + 4 *
// (i - 1).
struct Loaded {
  HeadlessHost host{0, KeyScript{}};
  // Built from host, so host must stay declared above it: members are constructed in declaration
  // order and destroyed in reverse.
  Game game{host};
};

// Loads `bytes` as the world file; index 0 of the map holds a mark the
// loader must leave alone.
void load(Loaded& l, const TempDir& dir, const std::string& bytes) {
  const auto path = dir.write("TEST.QOR", bytes);
  l.game.map.glyph[0] = l.game.map.fg[0] = l.game.map.bg[0] = l.game.map.marker[0] = 77;
  // Set beforehand so that a 0 found after the load shows that the loader cleared it.
  l.game.state.worldLoadPending = 1;
  l.game.console.openWorldFile(path.string());
  loadWorld(l.game);
}

// Braces pick the initializer-list constructor, so zero bytes stay in the string as characters.
std::string cellBytes(uint8_t glyph, uint8_t fg, uint8_t bg, uint8_t marker) {
  return std::string{static_cast<char>(glyph), static_cast<char>(fg), static_cast<char>(bg),
                     static_cast<char>(marker)};
}

void expectAllZero(const Game& g, int fromCell) {
  // 2714 is the last cell: 2 boards of 23 rows by 59 columns.
  for (int i = fromCell; i <= 2714; ++i) {
    const auto k = static_cast<size_t>(i);
    ASSERT_EQ(g.map.glyph[k] + g.map.fg[k] + g.map.bg[k] + g.map.marker[k], 0) << "cell " << i;
  }
}

TEST(LoadWorld, FullFileLoadsEveryByteAndLeavesTheFileAlone) {
  // Glyph and marker run over 0..255 independently; colours stay in range.
  std::string bytes = "HEADER!!U";
  // North, south, east, west. Different values reveal a swap, and 255 would show up as -1 if read
  // as signed.
  bytes += std::string{7, 0, 1, static_cast<char>(255)};
  for (int i = 1; i <= 2714; ++i)
    bytes += cellBytes(static_cast<uint8_t>(i), static_cast<uint8_t>(i % 32),
                       static_cast<uint8_t>(i % 16), static_cast<uint8_t>((i * 7) % 256));
  // 13 + 2714 * 4 = 10869 bytes.
  ASSERT_EQ(bytes.size(), WORLD_FILE_SIZE);
  TempDir dir;
  Loaded l;
  load(l, dir, bytes);
  const Game& g = l.game;
  EXPECT_EQ(g.state.worldLoadPending, 0);
  EXPECT_EQ(g.state.exitNorth, 7);
  EXPECT_EQ(g.state.exitSouth, 0);
  EXPECT_EQ(g.state.exitEast, 1);
  EXPECT_EQ(g.state.exitWest, 255);
  for (int i = 1; i <= 2714; ++i) {
    const auto k = static_cast<size_t>(i);
    ASSERT_EQ(g.map.glyph[k], i % 256) << i;
    ASSERT_EQ(g.map.fg[k], i % 32) << i;
    ASSERT_EQ(g.map.bg[k], i % 16) << i;
    ASSERT_EQ(g.map.marker[k], (i * 7) % 256) << i;
  }
  EXPECT_EQ(g.map.marker[2714], static_cast<uint8_t>(bytes.back()));
  EXPECT_EQ(g.map.glyph[0], 77);
  EXPECT_EQ(g.map.marker[0], 77);

  std::ifstream f(dir.path() / "TEST.QOR", std::ios::binary);
  std::stringstream after;
  after << f.rdbuf();
  EXPECT_EQ(after.str(), bytes);
}

TEST(LoadWorld, ColourClampsDifferForForegroundAndBackground) {
  struct Case {
    uint8_t fgByte, bgByte;
    float fg, bg;
  };
  // Foreground above 31 becomes 31, while background above 15 becomes 0: bytes 32 and 16 give 31
  // and 0.
  const Case cases[] = {{0, 0, 0, 0},      {31, 15, 31, 15}, {32, 16, 31, 0},
                        {255, 255, 31, 0}, {16, 8, 16, 8},   {200, 100, 31, 0}};
  // Zeros for header, flag and exits, so that the first case lands in cell 1.
  std::string bytes(13, '\0');
  for (const Case& c : cases) bytes += cellBytes(219, c.fgByte, c.bgByte, 0);
  TempDir dir;
  Loaded l;
  load(l, dir, bytes);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(l.game.map.fg[i + 1], cases[i].fg) << "fg byte " << int(cases[i].fgByte);
    EXPECT_EQ(l.game.map.bg[i + 1], cases[i].bg) << "bg byte " << int(cases[i].bgByte);
  }
}

TEST(LoadWorld, ShortFilesReadAsZerosPastTheirEnd) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::string head = std::string("ABCDEFGHL") + std::string{1, 0, static_cast<char>(255), 2};
  const Case cases[] = {
      {"empty", ""},
      {"header only", "ABCDEFGH"},
      {"13 bytes", head},
      {"one cell and a half", head + cellBytes(3, 12, 4, 1) + std::string{4, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Loaded l;
    l.game.state.exitNorth = l.game.state.exitSouth = 9;  // must be overwritten
    load(l, dir, c.bytes);
    const GameState& s = l.game.state;
    const bool exits = c.bytes.size() >= 13;
    EXPECT_EQ(s.exitNorth, exits ? 1 : 0);
    EXPECT_EQ(s.exitSouth, 0);
    EXPECT_EQ(s.exitEast, exits ? 255 : 0);
    EXPECT_EQ(s.exitWest, exits ? 2 : 0);
    int firstZero = 1;
    // Cell 1 ends at byte 17, so only the 19-byte content gets here. Its last two bytes are the
    // glyph and foreground of cell 2; background and marker lie past the end and read as 0.
    if (c.bytes.size() > 17) {
      EXPECT_EQ(l.game.map.glyph[1], 3);
      EXPECT_EQ(l.game.map.fg[1], 12);
      EXPECT_EQ(l.game.map.bg[1], 4);
      EXPECT_EQ(l.game.map.marker[1], 1);
      EXPECT_EQ(l.game.map.glyph[2], 4);
      EXPECT_EQ(l.game.map.fg[2], 9);
      EXPECT_EQ(l.game.map.bg[2], 0);
      EXPECT_EQ(l.game.map.marker[2], 0);
      firstZero = 3;
    }
    expectAllZero(l.game, firstZero);
    EXPECT_EQ(s.worldLoadPending, 0);
  }
}

TEST(LoadWorld, FlagByteAndTailChangeNothing) {
  std::string base = std::string("QORWORLD") + "L" + std::string{1, 1, 0, 0};
  for (int i = 1; i <= 2714; ++i)
    base += cellBytes(static_cast<uint8_t>(i * 3), 7, 1, i == 99 ? 1 : 0);
  std::vector<std::string> variants = {base, base, base, base + std::string(500, '\xFF')};
  // Offset 8 is the flag byte, right after the eight header bytes.
  variants[1][8] = 'U';
  variants[2][8] = '\0';
  TempDir dir;
  Loaded first;
  load(first, dir, base);
  // Variant 0 equals base, which is already loaded in first, so the comparison starts at 1.
  for (size_t v = 1; v < variants.size(); ++v) {
    Loaded l;
    load(l, dir, variants[v]);
    EXPECT_EQ(l.game.map.glyph, first.game.map.glyph) << v;
    EXPECT_EQ(l.game.map.marker, first.game.map.marker) << v;
    EXPECT_EQ(l.game.map.bg, first.game.map.bg) << v;
    EXPECT_EQ(l.game.state.exitEast, 0) << v;
  }
}

}  // namespace
}  // namespace qor
