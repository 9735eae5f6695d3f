// The game's bytes of a save: a game in the middle of play comes back whole
// (the record, the map, both pages, the speaker's queue, clock readings
// moved to the new moment), and bytes that hold no game are refused with
// nothing changed.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/shell.h"
#include "support/headless_game.h"
#include "world/game.h"

namespace qor::test {
namespace {

// A game in play: a shot in flight, notes queued, a cell taken, the cursor
// and colour somewhere, the visible page written.
void inPlay(Game& g) {
  GameState& s = g.state;
  setInitialState(s);
  s.musicEnabled = 0;
  s.speakerEnabled = 1;
  s.worldLoadPending = 0;
  s.boardDrawn = 1;
  s.playerRow = 5;
  s.playerCol = 7;
  s.moveWord = "Left";
  s.shotWord = "Left";
  s.shotStep = 3;
  s.shotTime = g.console.readClock() - 0.1f;
  s.ammo = 4;
  s.key(3) = 1;
  s.midiFileName = "TUNE.MID";
  g.map.glyph[100] = 3;
  g.map.fg[100] = 12;
  g.console.moveCursor(4, 66);
  g.console.setColour(30, 1);
  g.console.writeText("Hello");
  g.console.playMusic("MBT200L8CDEFGAB");
}

TEST(SavedGame, ComesBackWholeAtAnotherTimeOfDay) {
  HeadlessGame a("", kNoon);
  inPlay(*a);
  const std::string bytes = saveGameBytes(*a);

  HeadlessGame b("", 3 * 3600.0 + 0.25);
  int64_t place = 7;
  ASSERT_TRUE(restoreGameBytes(*b, bytes, place));
  EXPECT_EQ(place, -1) << "no tune was playing";
  const GameState& s = b->state;
  EXPECT_EQ(s.playerCol, 7);
  EXPECT_EQ(s.shotWord, "Left");
  EXPECT_EQ(s.key(3), 1);
  EXPECT_EQ(s.midiFileName, "TUNE.MID");
  EXPECT_EQ(b->map.glyph[100], 3);
  EXPECT_TRUE(b->console.screen().pages == a->console.screen().pages);
  EXPECT_EQ(b->console.screen().cursorCol, a->console.screen().cursorCol);
  EXPECT_EQ(b->console.screen().attribute, a->console.screen().attribute);
  EXPECT_EQ(b->console.speaker().pending(), a->console.speaker().pending());
  EXPECT_EQ(b->console.speaker().settings().tempo, 200);
  // The shot's last step is as old at the new moment as it was at the save.
  EXPECT_NEAR(b->console.readClock() - s.shotTime, 0.1, 0.01);
  EXPECT_EQ(s.midiStartTime, 0) << "0 stays 0: no music";
}

TEST(SavedGame, BytesThatHoldNoGameAreRefusedAndChangeNothing) {
  HeadlessGame a;
  inPlay(*a);
  const std::string bytes = saveGameBytes(*a);
  // Where the map's first glyph lies: after the record (its texts make the
  // length vary, so it is found from the end of a save of a fresh game).
  auto withGlyph = [&](float glyph) {
    HeadlessGame probe;
    inPlay(*probe);
    probe->map.glyph[0] = 123.0f;  // a marker value to find
    std::string b = saveGameBytes(*probe);
    const float marker = 123.0f;
    const size_t at = b.find(std::string(reinterpret_cast<const char*>(&marker), 4));
    std::memcpy(b.data() + at, &glyph, 4);
    return b;
  };
  // A game whose record play never leaves so (a crafted save).
  auto withState = [&](void (*spoil)(GameState&)) {
    HeadlessGame probe;
    inPlay(*probe);
    spoil(probe->state);
    return saveGameBytes(*probe);
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"the player on row 0", withState([](GameState& s) { s.playerRow = 0; })},
      {"the player past the last column", withState([](GameState& s) { s.playerCol = 60; })},
      {"the player between cells", withState([](GameState& s) { s.playerRow = 2.5f; })},
      {"a third board", withState([](GameState& s) { s.boardNumber = 3; })},
      {"a huge glyph", withState([](GameState& s) { s.playerGlyph = 1e6f; })},
      {"a colour past 31", withState([](GameState& s) { s.playerFg = 40; })},
      {"a shot off the board", withState([](GameState& s) { s.shotRow = -3; })},
      {"a help page past the last", withState([](GameState& s) { s.helpTop = 9; })},
      {"a wild interrupt vector", withState([](GameState& s) { s.midiVector = 0x21; })},
      {"cut short", bytes.substr(0, bytes.size() - 1)},
      {"a byte more", bytes + "x"},
      {"a glyph past 255", withGlyph(300)},
      {"a glyph between whole numbers", withGlyph(2.5f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessGame b;
    b->state.health = 42;
    b->map.glyph[5] = 9;
    const Page before = b->console.screen().pages[0];
    int64_t place = 0;
    EXPECT_FALSE(restoreGameBytes(*b, c.bytes, place));
    EXPECT_EQ(b->state.health, 42);
    EXPECT_EQ(b->map.glyph[5], 9);
    EXPECT_TRUE(b->console.screen().pages[0] == before);
  }
}

}  // namespace
}  // namespace qor::test
