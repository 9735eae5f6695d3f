// Where the picture goes in a window (4:3, letterboxed, sharply scaled),
// the cell under the mouse, and the key texts of SDL's keys.
#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <array>

#include "frontend/host/window/window_host.h"
#include "frontend/media/sharp_scale.h"

namespace qor {
namespace {

TEST(Window, ThePictureKeepsFourToThreeAndWholeRowsForEachLine) {
  const struct {
    int w, h;
    bool integer;
    Placement want;
  } cases[] = {
      {720, 540, false, {0, 0, 720, 540, 1, 2}},         // lower than 700: fills at 4:3
      {800, 1000, false, {0, 200, 800, 600, 2, 2}},      // too narrow for 700: the same
      {933, 700, false, {0, 0, 933, 700, 2, 2}},         // two rows a line, exactly
      {1000, 760, false, {33, 30, 933, 700, 2, 2}},      // the letterbox takes the rest
      {1440, 1080, false, {20, 15, 1400, 1050, 2, 3}},   // not 1080: 350 lines in 1050
      {1920, 1080, false, {260, 15, 1400, 1050, 2, 3}},  // full screen on 1920 x 1080
      {1600, 1200, true, {80, 75, 1440, 1050, 2, 3}},    // whole pixels, 2 x 3
      {720, 540, true, {0, 95, 720, 350, 1, 1}},         // no whole multiple fits but 1 x 1
  };
  for (const auto& c : cases) {
    const Placement p = placePicture(c.w, c.h, 720, 350, c.integer);
    EXPECT_EQ(std::tie(p.x, p.y, p.w, p.h, p.kx, p.ky),
              std::tie(c.want.x, c.want.y, c.want.w, c.want.h, c.want.kx, c.want.ky))
        << c.w << " x " << c.h << (c.integer ? " integer" : "");
  }
}

TEST(Window, TheDefaultWindowIsTheLargestCrispSizeThatFits) {
  const struct {
    int usableW, usableH, pictureH, w, h;
  } cases[] = {
      {1920, 1080, 350, 933, 700},    // 1050 would leave no room for the frame
      {1920, 1200, 350, 1400, 1050},  // three rows a line
      {2560, 1440, 350, 1400, 1050}, {1024, 768, 350, 933, 700},
      {900, 1200, 350, 720, 540},    // too narrow for two rows a line
      {800, 600, 350, 720, 540},     // a small desktop: the old size
      {1920, 1080, 400, 1066, 800},  // an 8 x 16 font's 400 lines
      {2560, 1600, 400, 1600, 1200},
  };
  for (const auto& c : cases) {
    const WindowSize s = defaultWindowSize(c.usableW, c.usableH, c.pictureH);
    EXPECT_EQ(std::tie(s.w, s.h), std::tie(c.w, c.h)) << c.usableW << " x " << c.usableH;
  }
}

TEST(Window, TheMouseFindsTheCellOnTheLetterboxedPicture) {
  // 1920 x 1080: the picture at x 260..1659, y 15..1064, 1400 / 720
  // device pixels a picture pixel across, 3 down; cells of 9 x 14.
  const Placement p = placePicture(1920, 1080, 720, 350, false);
  const struct {
    int x, y;
    bool clamp, hit;
    int row, col;
  } cases[] = {
      {260, 15, false, true, 1, 1},       // the picture's first pixel
      {277, 56, false, true, 1, 1},       // the last of cell (1, 1)
      {278, 57, false, true, 2, 2},       // the first of cell (2, 2)
      {1659, 1064, false, true, 25, 80},  // the last pixel
      {259, 500, false, false, 0, 0},     // the bar on the left
      {1660, 500, false, false, 0, 0},    // the bar on the right
      {700, 14, false, false, 0, 0},      // the bar above
      {100, 500, true, true, 12, 1},      // a drag out to the left: the nearest cell
      {1900, 2000, true, true, 25, 80},   // and past the corner
      {-5, -5, true, true, 1, 1},
  };
  for (const auto& c : cases) {
    int row = 0, col = 0;
    EXPECT_EQ(cellAtPoint(p, 720, 350, 9, 14, c.x, c.y, c.clamp, row, col), c.hit)
        << c.x << "," << c.y;
    if (c.hit) {
      EXPECT_EQ(std::make_pair(row, col), std::make_pair(c.row, c.col)) << c.x << "," << c.y;
    }
  }
}

TEST(Window, SharpScalingIsNearestToTheWholeMultipleThenLinear) {
  // A picture of 4 x 2: black and white columns, a red row.
  Image src;
  src.width = 4;
  src.height = 2;
  src.rgb = {0,   0, 0, 255, 255, 255, 0,   0, 0, 255, 255, 255,
             255, 0, 0, 255, 0,   0,   255, 0, 0, 255, 0,   0};
  auto drawn = [&](const SharpScaler& s, int x0, int y0, int x1, int y1) {
    std::vector<uint32_t> out(static_cast<size_t>(s.width() * s.height()), 0xDEADBEEF);
    s.draw(src, x0, y0, x1, y1, out.data(), s.width(), 16, 8, 0);
    return out;
  };
  // Whole multiples (2 x 3): every pixel a block, nothing blended.
  const SharpScaler exact(4, 2, 8, 6, 2, 3);
  const auto e = drawn(exact, 0, 0, 8, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(e[static_cast<size_t>(y * 8 + x)], src.at(x / 2, y / 3)) << x << "," << y;
  // 2 x 3 drawn nearest, then to 10 x 7 linearly: the inside of each
  // block keeps its colour, only the seams between blocks blend.
  const SharpScaler odd(4, 2, 10, 7, 2, 3);
  const auto o = drawn(odd, 0, 0, 10, 7);
  EXPECT_EQ(o[0], 0x000000u);
  EXPECT_EQ(o[static_cast<size_t>(6 * 10 + 9)], 0xFF0000u);
  int blended = 0;
  for (uint32_t c : o)
    if (c != 0 && c != 0xFFFFFF && c != 0xFF0000) ++blended;
  EXPECT_GT(blended, 0);
  EXPECT_LT(blended, 40);
  // A region drawn alone is the same as that region of the whole.
  const auto part = drawn(odd, 3, 2, 7, 5);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 10; ++x) {
      const size_t i = static_cast<size_t>(y * 10 + x);
      if (x >= 3 && x < 7 && y >= 2 && y < 5)
        EXPECT_EQ(part[i], o[i]) << x << "," << y;
      else
        EXPECT_EQ(part[i], 0xDEADBEEFu) << x << "," << y;
    }
  // Another byte order of the window's pixels.
  const std::vector<uint32_t> one = [&] {
    std::vector<uint32_t> out(8 * 6);
    exact.draw(src, 0, 0, 8, 6, out.data(), 8, 0, 8, 16);
    return out;
  }();
  EXPECT_EQ(one[static_cast<size_t>(5 * 8)], 0x0000FFu) << "red in the low byte";
}

TEST(Window, KeysBecomePcKeyTexts) {
  const std::string up = {'\0', 72}, left = {'\0', 75}, f1 = {'\0', 59}, del = {'\0', 83};
  const struct {
    int sym, mod;
    std::string want;
  } cases[] = {
      {SDLK_RETURN, 0, "\r"},
      {SDLK_KP_ENTER, 0, "\r"},
      {SDLK_BACKSPACE, 0, "\b"},
      {SDLK_TAB, 0, "\t"},
      {SDLK_ESCAPE, 0, "\x1b"},
      {SDLK_UP, 0, up},
      {SDLK_F1, 0, f1},
      {SDLK_DELETE, 0, del},
      {SDLK_KP_8, 0, up},
      {SDLK_KP_4, 0, left},
      {SDLK_KP_8, KMOD_NUM, ""},
      {SDLK_a, 0, ""},
      {SDLK_a, KMOD_LCTRL, "\x01"},
      {SDLK_z, KMOD_RCTRL, "\x1a"},
      {SDLK_SPACE, 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(windowKeyText(c.sym, c.mod), c.want) << "key " << c.sym << " mod " << c.mod;

  EXPECT_EQ(textInputKeys("aB ?"), (std::vector<std::string>{"a", "B", " ", "?"}));
  EXPECT_EQ(textInputKeys("é¥€"), (std::vector<std::string>{"\x82", "\x9d"})) << "no euro in CP437";
  EXPECT_EQ(pasteKeys("a\r\nb\nc\td"),
            (std::vector<std::string>{"a", "\r", "b", "\r", "c", "\t", "d"}));
}

TEST(Window, SharpScalingInTheWindowsOwnOrderMatchesTheOtherOrders) {
  // A picture of every colour at random, at sizes whose rows blend at all
  // weights: the window's own byte order (drawn row by row in the vector
  // unit) gives the very pixels of another order (pixel by pixel).
  Image src;
  src.width = 37;
  src.height = 11;
  uint32_t seed = 7;
  for (int i = 0; i < src.width * src.height * 3; ++i) {
    seed = seed * 1103515245u + 12345u;
    src.rgb.push_back(static_cast<uint8_t>(seed >> 16));
  }
  for (const auto& [w, h, kx, ky] :
       {std::array{37 * 2 + 13, 11 * 3 + 7, 2, 3}, std::array{37 * 5 + 3, 11 * 17 + 10, 5, 17},
        std::array{37, 11 * 2 + 1, 1, 2}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const SharpScaler s(src.width, src.height, w, h, kx, ky);
    const size_t pitch = static_cast<size_t>(w) + 3;
    std::vector<uint32_t> own(pitch * static_cast<size_t>(h)), other(own.size());
    s.draw(src, 0, 0, w, h, own.data(), static_cast<int>(pitch), 16, 8, 0);
    s.draw(src, 0, 0, w, h, other.data(), static_cast<int>(pitch), 0, 8, 16);
    for (size_t i = 0; i < own.size(); ++i) {
      const uint32_t c = other[i];
      ASSERT_EQ(own[i], (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF)) << "pixel " << i;
    }
  }
}

}  // namespace
}  // namespace qor
