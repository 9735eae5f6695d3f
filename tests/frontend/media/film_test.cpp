// The frames of a film of pictures: the blink and the cursor in their
// phases, the shortest frame a viewer shows at its length, nothing twice.
#include <gtest/gtest.h>

#include "frontend/media/film.h"

namespace qor {
namespace {

ShownPicture picture(double at, uint8_t attr, bool cursor = false) {
  ShownPicture p;
  p.at = at;
  p.page[4][9] = {'A', attr};
  p.display.cursorVisible = cursor;
  p.display.cursorRow = 5;
  p.display.cursorCol = 10;
  return p;
}

TEST(Film, BlinkAndCursorTurnOnTheirFramesOfTheTextMode) {
  // A blinking cell: its glyph goes dark and back every 16 frames of 70 Hz.
  std::vector<FilmFrame> f = filmFrames({picture(0, 0x87)}, 1.0);
  ASSERT_EQ(f.size(), 5u);
  const int want[] = {0, 23, 46, 69, 92};  // 16/70 s, on the hundredth at or after it
  for (size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(f[i].centis, want[i]);
    EXPECT_EQ(f[i].state.blinkHidden, i % 2 == 1);
  }
  // The cursor every 8 frames; no blinking cell, no blink.
  f = filmFrames({picture(0, 0x07, true)}, 0.5);
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[1].centis, 12);
  EXPECT_TRUE(f[0].state.cursorShown);
  EXPECT_FALSE(f[1].state.cursorShown);
  EXPECT_FALSE(f[1].state.blinkHidden);
  // A still picture is one frame.
  EXPECT_EQ(filmFrames({picture(0, 0x07)}, 10.0).size(), 1u);
}

TEST(Film, FramesComeAtLeastTwoHundredthsApartShowingTheLatestPicture) {
  const std::vector<ShownPicture> shown = {picture(0.5, 0x07), picture(0.501, 0x1F),
                                           picture(0.509, 0x2F), picture(0.8, 0x07)};
  const std::vector<FilmFrame> f = filmFrames(shown, 2.0);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].picture, -1);  // the blank screen before the first
  EXPECT_EQ(f[1].centis, 50);
  EXPECT_EQ(f[1].picture, 0);
  EXPECT_EQ(f[2].centis, 52);  // 0.501 and 0.509 came within the first's shortest length
  EXPECT_EQ(f[2].picture, 2);
  EXPECT_EQ(f[3].centis, 80);
  // The end: at the run's end, the last frame shown two hundredths at least.
  const auto endOf = [&shown](double end) {
    Film film([](const FilmFrame&, const ShownPicture&) {});
    for (const ShownPicture& p : shown) film.add(p);
    return film.finish(end);
  };
  EXPECT_EQ(endOf(2.0), 200);
  EXPECT_EQ(endOf(0.805), 82);
}

}  // namespace
}  // namespace qor
