// Pick-ups, keys by slot, doors and the effect tunes.
#include <gtest/gtest.h>

#include "console/joined.h"
#include "play/play.h"
#include "support/play_rig.h"
#include "support/shell_helpers.h"
#include "world/glyphs.h"

namespace qor::test {
namespace {

// Builds the text the sidebar is expected to show for a number: the fraction is cut off and a
// blank stands on each side, so 150 becomes " 150 ". Its length also sets how many screen cells
// are read for the comparison.
std::string numberText(float v) { return joined(" ", std::to_string(static_cast<int>(v)), " "); }

// The player at (2,2) with `item` to the right; the speaker chosen.
PlayRig roomWith(char item) {
  PlayRig r;
  // The strings are the board's rows from the top, so the empty first one puts '@' at row 2,
  // column 2 and the item at column 3, one step to the right.
  r.board(1, {"", std::string(" @") + item});
  r.s().speakerEnabled = 1;
  return r;
}

TEST(PickUps, EachItemChangesItsCountersPlaysItsTuneAndEmptiesItsCell) {
  struct Case {
    char item;
    float health, ammo, torches, gems, score;
    const char* tune;
  };
  // The values are totals after the pick-up, counted from a fresh game with 100 health and nothing
  // else. A heart therefore adds 50, and a gem adds 1 health as well as 10 points.
  const Case cases[] = {
      {'h', 150, 0, 0, 0, 0, "MBO2L32EG<EG>EA"},
      {'g', 101, 0, 0, 1, 10, "MBO2L32>c<gec"},
      {'t', 100, 0, 1, 0, 0, "MBO2L32caL16e"},
      {'a', 100, 5, 0, 0, 0, "MBO2L32cc+d"},
  };
  for (const Case& k : cases) {
    PlayRig r = roomWith(k.item);
    r.g().map.marker[r.index(1, 2, 3)] = 9;  // any marker goes with the item
    r.draw();
    r.press(kRight);
    const GameState& s = r.s();
    EXPECT_EQ(s.playerCol, 3) << k.item;
    EXPECT_EQ(s.health, k.health) << k.item;
    EXPECT_EQ(s.ammo, k.ammo) << k.item;
    EXPECT_EQ(s.torches, k.torches) << k.item;
    EXPECT_EQ(s.gems, k.gems) << k.item;
    EXPECT_EQ(s.score, k.score) << k.item;
    EXPECT_TRUE(r.mapCellEmpty(1, 2, 3)) << k.item;
    EXPECT_EQ(r.queued(), entriesOf({k.tune})) << k.item;
    // The sidebar shows the new values in the same tick.
    const float shown[] = {k.health, k.ammo, k.torches, k.gems, k.score};
    // Sidebar rows 7 to 11 hold the five values in the order of `shown`.
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(r.text(7 + i, 72, static_cast<int>(numberText(shown[i]).size())),
                numberText(shown[i]))
          << k.item;
    // Taken once only: the cell is black once left, and walking back takes nothing.
    r.drain();
    // The queue was drained first, so any entry found after these two steps would come from a
    // second pick-up. The first step goes on to column 4, the next back to column 3.
    r.press(kRight);
    EXPECT_EQ(r.page()[1][2], (Cell{0, 0})) << k.item;
    r.press(kLeft);
    EXPECT_EQ(r.s().health, k.health) << k.item;
    EXPECT_TRUE(r.queued().empty()) << k.item;
  }
}

TEST(Keys, AKeyFillsTheSlotOfItsForegroundColour) {
  struct Case {
    int fg, slot;  // slot 0: none
  };
  // Colours 0 to 15 fold by their remainder modulo 8: 0 and 7 both give slot 1, any other
  // remainder gives itself plus 1. So 12 leaves 4 and fills slot 5. From 16 up no slot is filled,
  // yet the key is still taken and its tune plays.
  const Case cases[] = {{0, 1},  {7, 1},  {8, 1},  {15, 1}, {1, 2},  {9, 2}, {2, 3},
                        {10, 3}, {3, 4},  {11, 4}, {4, 5},  {12, 5}, {5, 6}, {13, 6},
                        {6, 7},  {14, 7}, {16, 0}, {25, 0}, {31, 0}};
  // Indexed by slot, with entry 0 as padding. The sidebar shows the slot's bright colour, not the
  // key's own: a key of colour 1 appears as 9.
  static constexpr int kSlotColours[8] = {0, 15, 9, 10, 11, 12, 13, 14};
  for (const Case& k : cases) {
    PlayRig r = roomWith('k');
    r.g().map.fg[r.index(1, 2, 3)] = static_cast<float>(k.fg);
    r.draw();
    r.press(kRight);
    for (int slot = 1; slot <= 7; ++slot) {
      EXPECT_EQ(r.s().key(slot), slot == k.slot ? 1 : 0) << "fg " << k.fg << " slot " << slot;
      // The page counts from zero, so this is row 12, column 72 + slot.
      const Cell shown = r.page()[11][71 + slot];
      if (slot == k.slot)
        EXPECT_EQ(shown, (Cell{kKeyGlyph, static_cast<uint8_t>(attr(kSlotColours[slot], 1))}))
            << k.fg;
      else
        EXPECT_EQ(shown.ch, 32) << k.fg;
    }
    EXPECT_TRUE(r.mapCellEmpty(1, 2, 3)) << k.fg;
    EXPECT_EQ(r.queued(), entriesOf({"MBO2L32>cegcegceg>L16c"})) << k.fg;
  }
}

TEST(Keys, OnTheSouthBoardTheColourComesFromTheSouthBoardsCell) {
  PlayRig r;
  r.board(1, {"", " @k"});
  r.board(2, {"", " @k"});
  // The two colours belong to different slots, 12 to slot 5 and 9 to slot 2, so a lookup in the
  // wrong board's cell would show up as key 5.
  r.g().map.fg[r.index(1, 2, 3)] = 12;
  r.g().map.fg[r.index(2, 2, 3)] = 9;
  r.s().boardNumber = 2;
  r.draw();
  r.press(kRight);
  EXPECT_EQ(r.s().key(2), 1);
  EXPECT_EQ(r.s().key(5), 0);
  EXPECT_TRUE(r.mapCellEmpty(2, 2, 3));
  EXPECT_FALSE(r.mapCellEmpty(1, 2, 3));
}

// A yellow key, then a brown door and a yellow door: both of slot 7.
TEST(Doors, AKeyOpensOneDoorOfItsSlotAndIsUsedUp) {
  PlayRig r;
  r.board(1, {"", " @kDD"});
  // A door's colour is its background. This makes the first door 6 while the second keeps 14, and
  // both fold to slot 7.
  r.g().map.bg[r.index(1, 2, 4)] = 6;
  r.s().speakerEnabled = 1;
  r.draw();
  r.press(kRight);
  ASSERT_EQ(r.s().key(7), 1);
  EXPECT_EQ(r.queued(), entriesOf({"MBO2L32>cegcegceg>L16c"}));
  r.drain();
  r.press(kRight);
  EXPECT_EQ(r.s().playerCol, 4) << "the door opened";
  EXPECT_EQ(r.s().key(7), 0) << "the key is used up";
  EXPECT_TRUE(r.mapCellEmpty(1, 2, 4));
  EXPECT_EQ(r.page()[11][78].ch, 32) << "the sidebar no longer shows the key";
  EXPECT_EQ(r.queued(), entriesOf({"MBO2L32cgbcgb>L8c"}));
  r.drain();
  // Taken after the first door opened, so the comparison proves that a refused step repaints
  // nothing, even though the locked tune is queued.
  const Page before = r.page();
  r.press(kRight);
  EXPECT_EQ(r.s().playerCol, 4) << "the second door is locked";
  EXPECT_EQ(r.page(), before);
  EXPECT_EQ(r.mapCell(1, 2, 5), (std::vector<float>{8, 0, 14, 0}));
  EXPECT_EQ(r.queued(), entriesOf({"MBO2L32<<gc"}));
}

TEST(Doors, ALockedDoorWithTheWrongKeyHeldRefusesTheStep) {
  PlayRig r;
  r.board(1, {"", " @D"});
  r.s().key(1) = 1;  // white; the door is yellow
  r.draw();
  r.press(kRight);
  EXPECT_EQ(r.s().playerCol, 2);
  EXPECT_EQ(r.s().key(1), 1);
  EXPECT_EQ(r.code(2, 3), 8);
  // With the matching key added, the same step now succeeds and spends it.
  r.s().key(7) = 1;
  r.press(kRight);
  EXPECT_EQ(r.s().playerCol, 3);
  EXPECT_EQ(r.s().key(7), 0);
}

// The tunes play only with the speaker chosen, no MIDI music running, not
// quiet and fewer than 5 notes queued; otherwise the item is taken silently.
TEST(Tunes, AnyFailingConditionDropsTheTuneButTheItemIsTaken) {
  struct Case {
    const char* what;
    float speaker, quiet, midiAgo;
    bool plays;
  };
  // Each refusing row differs from the first in one value only, so a failure points to a single
  // condition.
  const Case cases[] = {
      {"all allow", 1, 0, 0, true},
      {"no speaker chosen", 0, 0, 0, false},
      {"quiet mode", 1, 1, 0, false},
      {"MIDI music playing", 1, 0, 30, false},
  };
  for (const Case& k : cases) {
    PlayRig r = roomWith('g');
    r.s().speakerEnabled = k.speaker;
    r.s().quietMode = k.quiet;
    r.draw();
    // A nonzero start time is what counts as music playing, so no driver is needed here; the tune
    // is set as begun 30 seconds ago.
    if (k.midiAgo > 0) r.s().midiStartTime = r.g().console.readClock() - k.midiAgo;
    r.press(kRight);
    EXPECT_EQ(r.s().gems, 1) << k.what;
    EXPECT_EQ(r.queued(), k.plays ? entriesOf({"MBO2L32>c<gec"}) : std::vector<Speaker::Entry>{})
        << k.what;
  }
}

TEST(Tunes, FiveNotesWaitingDropTheTune) {
  PlayRig r = roomWith('g');
  r.put(1, 2, 4, 4, 11, 0);
  r.draw();
  // Whole notes last long enough to keep the queue from running down between the two steps.
  r.g().console.playMusic("MBO1L1CDEF");  // four long notes in the background
  ASSERT_EQ(r.g().console.queuedNotes(), 4);
  r.press(kRight);
  EXPECT_EQ(r.s().gems, 1);
  EXPECT_EQ(r.queued(), entriesOf({"MBO1L1CDEF", "MBO2L32>c<gec"}))
      << "four waiting: the tune plays";
  r.press(kRight);  // onto a second gem: nine notes wait now
  EXPECT_EQ(r.s().gems, 2);
  EXPECT_EQ(r.queued(), entriesOf({"MBO1L1CDEF", "MBO2L32>c<gec"})) << "dropped, not delayed";
}

}  // namespace
}  // namespace qor::test
