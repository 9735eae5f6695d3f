// The window's picture: PSF fonts read from their bytes, the rasteriser's
// cells (a glyph's rows, the ninth column, blink, the cursor, the shake),
// and two whole screens of the real program against the PNGs stored in
// tests/frontend/media/golden/.
#include <gtest/gtest.h>

#include <zlib.h>
#include <array>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "console/cp437.h"
#include "frontend/host/picture.h"
#include "frontend/host/window/window_host.h"
#include "frontend/media/png_file.h"
#include "frontend/media/psf_font.h"
#include "frontend/media/raster.h"
#include "frontend/media/sharp_scale.h"
#include "support/game_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace qor {
namespace {

using test::TempDir;

constexpr uint32_t kFg = 0xFFFF55, kBg = 0x0000AA;  // yellow on blue, attribute 1Eh

// A PSF1 font of 256 glyphs of 8 x 14, all blank but for the given rows.
std::vector<uint8_t> psf1(const std::vector<std::pair<int, std::vector<uint8_t>>>& glyphs,
                          bool unicodeTable = false) {
  std::vector<uint8_t> b(4 + 256 * 14, 0);
  b[0] = 0x36;
  b[1] = 0x04;
  b[2] = unicodeTable ? 2 : 0;
  b[3] = 14;
  for (const auto& [code, rows] : glyphs)
    for (size_t y = 0; y < rows.size(); ++y) b[4 + static_cast<size_t>(code) * 14 + y] = rows[y];
  return b;
}

Font fontOf(const std::vector<uint8_t>& bytes) {
  std::string error;
  auto f = parsePsf(bytes, error);
  EXPECT_TRUE(f) << error;
  return f ? fontFromPsf(*f) : Font{};
}

Page pageWith(std::initializer_list<std::tuple<int, int, Cell>> cells) {
  Page p{};
  for (auto& row : p) row.fill(Cell{32, 0x07});
  for (const auto& [r, c, cell] : cells) p[r - 1][c - 1] = cell;
  return p;
}

// The nine pixels of one scan line of a cell as a string: '#' foreground,
// '.' background, '?' anything else.
std::string line(const Image& img, int row, int col, int scan, int height = 14) {
  std::string s;
  for (int x = 0; x < 9; ++x) {
    const uint32_t p = img.at((col - 1) * 9 + x, (row - 1) * height + scan);
    s += p == kFg ? '#' : p == kBg ? '.' : '?';
  }
  return s;
}

TEST(Raster, GlyphRowsAndTheNinthColumn) {
  // Each glyph: a left pixel, the eighth pixel, and the two ends.
  const Font font = fontOf(psf1({{'A', {0x80, 0x01, 0x81}},
                                 {0xBF, {0x80, 0x01, 0x81}},
                                 {0xC0, {0x80, 0x01, 0x81}},
                                 {0xDF, {0x80, 0x01, 0x81}},
                                 {0xE0, {0x80, 0x01, 0x81}},
                                 {0, {0xFF, 0xFF}}}));
  ASSERT_EQ(pictureWidth(font), 720);
  ASSERT_EQ(pictureHeight(font), 350);
  const Page page = pageWith({{1, 1, {'A', 0x1E}},
                              {1, 2, {0xBF, 0x1E}},
                              {1, 3, {0xC0, 0x1E}},
                              {1, 4, {0xDF, 0x1E}},
                              {1, 5, {0xE0, 0x1E}},
                              {1, 6, {0, 0x1E}}});
  const Image img = rasterise(page, font, {});
  ASSERT_EQ(img.width, 720);
  ASSERT_EQ(img.height, 350);
  for (int col : {1, 2, 5}) {  // the ninth column blank
    SCOPED_TRACE(col);
    EXPECT_EQ(line(img, 1, col, 0), "#........");
    EXPECT_EQ(line(img, 1, col, 1), ".......#.");
    EXPECT_EQ(line(img, 1, col, 2), "#......#.");
    EXPECT_EQ(line(img, 1, col, 3), ".........");
  }
  for (int col : {3, 4}) {  // C0h and DFh: the eighth repeats
    SCOPED_TRACE(col);
    EXPECT_EQ(line(img, 1, col, 0), "#........");
    EXPECT_EQ(line(img, 1, col, 1), ".......##");
    EXPECT_EQ(line(img, 1, col, 2), "#......##");
  }
  EXPECT_EQ(line(img, 1, 6, 0), ".........") << "code 0 is blank whatever the font has there";
  // Light grey on black elsewhere: the palette's AAAAAA and 000000.
  EXPECT_EQ(img.at(9 * 10, 0), 0x000000u);
}

TEST(Raster, TheSixteenColoursAndTheBackground) {
  const Font font = fontOf(psf1({{219, std::vector<uint8_t>(14, 0xFF)}}));
  Page page = pageWith({});
  for (int c = 0; c < 16; ++c) page[0][static_cast<size_t>(c)] = Cell{219, static_cast<uint8_t>(c)};
  for (int b = 0; b < 8; ++b)
    page[1][static_cast<size_t>(b)] = Cell{32, static_cast<uint8_t>(b << 4)};
  const Image img = rasterise(page, font, {});
  const uint32_t want[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                             0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                             0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(img.at(c * 9 + 4, 5), want[c]) << "colour " << c;
  for (int b = 0; b < 8; ++b) EXPECT_EQ(img.at(b * 9 + 4, 14 + 5), want[b]) << "background " << b;
}

TEST(Raster, BlinkHidesTheGlyphNotTheBackground) {
  const Font font = fontOf(psf1({{'X', {0xFF}}}));
  const Page page = pageWith({{2, 2, {'X', 0x9E}}, {2, 3, {'X', 0x1E}}});
  RasterState lit, dark;
  dark.blinkHidden = true;
  const Image a = rasterise(page, font, lit), b = rasterise(page, font, dark);
  EXPECT_EQ(line(a, 2, 2, 0), "########.");
  EXPECT_EQ(line(b, 2, 2, 0), ".........") << "the blinking cell's background stays";
  EXPECT_EQ(line(b, 2, 3, 0), "########.") << "a steady cell does not blink";

  // 16 frames of 70 Hz each way; the cursor every 8.
  EXPECT_FALSE(blinkHiddenAt(0.0));
  EXPECT_FALSE(blinkHiddenAt(15.9 / 70));
  EXPECT_TRUE(blinkHiddenAt(16.1 / 70));
  EXPECT_FALSE(blinkHiddenAt(32.1 / 70));
  EXPECT_DOUBLE_EQ(nextBlinkChange(0.1), 16.0 / 70);
  EXPECT_TRUE(cursorLitAt(7.9 / 70));
  EXPECT_FALSE(cursorLitAt(8.1 / 70));
  EXPECT_DOUBLE_EQ(nextCursorChange(8.1 / 70), 16.0 / 70);
}

TEST(Raster, TheCursorIsTheLastTwoScanLines) {
  const Font font = fontOf(psf1({}));
  const Page page = pageWith({{5, 7, {32, 0x1E}}});
  RasterState s;
  s.cursorShown = true;
  s.cursorRow = 5;
  s.cursorCol = 7;
  const Image img = rasterise(page, font, s);
  EXPECT_EQ(line(img, 5, 7, 11), ".........");
  EXPECT_EQ(line(img, 5, 7, 12), "#########");
  EXPECT_EQ(line(img, 5, 7, 13), "#########");
  s.cursorShown = false;
  EXPECT_EQ(line(rasterise(page, font, s), 5, 7, 12), ".........");
}

// A tool's frame cursor shows on any cell, blinking or not, in both of
// its phases: the cell's pixels differ from its own look in each blink
// phase, and the glyph inside the two rings stays as it was.
TEST(Raster, TheFrameCursorShowsOnEveryCellInBothPhases) {
  const Font font = fontOf(psf1({{219, std::vector<uint8_t>(14, 0xFF)}, {'X', {0, 0, 0x3C}}}));
  const struct {
    const char* what;
    Cell cell;
  } cells[] = {{"empty", {0, 0x00}},      {"wall", {219, 0x07}},  {"white", {219, 0x0F}},
               {"blinking", {219, 0x8F}}, {"glyph", {'X', 0x4E}}, {"grey blank", {32, 0x77}}};
  for (const auto& c : cells) {
    const Page page = pageWith({{3, 4, c.cell}});
    for (const bool hidden : {false, true})
      for (const bool phase : {false, true}) {
        RasterState plain;
        plain.blinkHidden = hidden;
        RasterState framed = plain;
        framed.cursorShown = framed.cursorFrame = true;
        framed.cursorRow = 3;
        framed.cursorCol = 4;
        framed.cursorFramePhase = phase;
        const Image a = rasterise(page, font, framed);
        // Unlike the cell's own look in either phase of its blink.
        for (const bool ownHidden : {false, true}) {
          RasterState own;
          own.blinkHidden = ownHidden;
          const Image b = rasterise(page, font, own);
          bool differs = false;
          for (int y = 28; y < 42; ++y)
            for (int x = 27; x < 36; ++x) differs = differs || a.at(x, y) != b.at(x, y);
          EXPECT_TRUE(differs) << c.what << " phase " << phase << " hidden " << hidden;
        }
        // Inside the rings the cell is as drawn; the neighbours are untouched.
        const Image b = rasterise(page, font, plain);
        for (int y = 30; y < 40; ++y)
          for (int x = 29; x < 34; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << c.what;
        for (int y = 28; y < 42; ++y) ASSERT_EQ(a.at(26, y), b.at(26, y)) << c.what;
        EXPECT_EQ(a.at(27, 28), phase ? 0xFFFFFFu : 0u);
        EXPECT_EQ(a.at(28, 29), phase ? 0u : 0xFFFFFFu);
      }
  }
}

// A tool's view of the board shows its edge: a dark grey line on the last
// pixels of column 59 and row 23, nowhere else.
TEST(Raster, AToolsViewShowsTheBoardsEdge) {
  const Font font = fontOf(psf1({}));
  const Page page = pageWith({});
  RasterState tool;
  tool.boardEdge = true;
  const Image a = rasterise(page, font, tool), b = rasterise(page, font, RasterState{});
  const int cw = 9, ch = 14;
  EXPECT_EQ(a.at(59 * cw - 1, 0), 0x555555u);
  EXPECT_EQ(a.at(59 * cw - 1, 23 * ch - 1), 0x555555u);
  EXPECT_EQ(a.at(0, 23 * ch - 1), 0x555555u);
  EXPECT_EQ(b.at(59 * cw - 1, 0), 0u);
  EXPECT_EQ(a.at(59 * cw, 0), 0u) << "the sidebar's first column is untouched";
  EXPECT_EQ(a.at(59 * cw - 1, 23 * ch), 0u) << "below the board too";
  EXPECT_EQ(a.at(58 * cw - 1, 22 * ch - 1), 0u) << "inside the board too";
}

// The picture draws the edge on and off again by redrawing the edge's
// cells alone.
TEST(Raster, ThePictureRedrawsTheBoardsEdgeWhenItTurns) {
  Picture picture(fontOf(psf1({})));
  picture.present(TextScreen{}, DisplayState{});
  picture.update(0);
  for (const bool on : {true, false}) {
    picture.setBoardEdge(on);
    const Picture::Change c = picture.update(0);
    EXPECT_FALSE(c.full);
    EXPECT_TRUE(c.cells[0][58] && c.cells[22][0]);
    EXPECT_FALSE(c.cells[0][57]);
    EXPECT_EQ(picture.image().at(59 * 9 - 1, 0), on ? 0x555555u : 0u);
  }
}

TEST(Raster, TheShakeMovesByScanLinesAndCharacters) {
  const Font font = fontOf(psf1(
      {{'A',
        {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}}}));
  Page page = pageWith({});
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      page[r - 1][c - 1] = Cell{static_cast<uint8_t>((r * 7 + c) % 3 ? 'A' : ' '),
                                static_cast<uint8_t>((r + c) % 15 + 1)};
  const Image still = rasterise(page, font, {});
  for (int crt : {3, 17, 31, 0x20, 0x60, 0x20 | 5}) {
    SCOPED_TRACE(crt);
    RasterState s;
    s.crt = static_cast<uint8_t>(crt);
    const Image moved = rasterise(page, font, s);
    const int dy = crt & 31, dx = ((crt >> 5) & 3) * 9;
    // Up by dy scan lines, left by dx pixels, reading on in the page.
    for (int y : {0, 100, 349 - dy})
      for (int x : {0, 300, 719 - dx})
        EXPECT_EQ(moved.at(x, y), still.at(x + dx, y + dy)) << x << "," << y;
    if (dx > 0) {  // the right edge shows the start of the next row
      EXPECT_EQ(moved.at(719, 0), still.at(dx - 1, 14 + dy));
    }
    if (dy > 0) {  // below the page: black
      EXPECT_EQ(moved.at(9 * 79 + 8 - dx, 349), 0x000000u);
    }
  }
}

TEST(Fonts, Psf2WithAUnicodeTableIsArrangedAsCp437) {
  // Two glyphs of 10 x 3: the first for U+263A (code 1 of CP437), the
  // second for 'A'; a glyph row is two bytes.
  std::vector<uint8_t> b = {0x72, 0xB5, 0x4A, 0x86, 0, 0, 0, 0, 32, 0, 0, 0, 1,  0, 0, 0,
                            2,    0,    0,    0,    6, 0, 0, 0, 3,  0, 0, 0, 10, 0, 0, 0};
  const std::vector<uint8_t> glyphs = {0xFF, 0xC0, 0, 0, 0x80, 0x40, 0x40, 0x00, 0, 0, 0, 0};
  b.insert(b.end(), glyphs.begin(), glyphs.end());
  const std::vector<uint8_t> table = {0xE2, 0x98, 0xBA, 0xFF, 'A', 0xFE, 'A', 0xCC, 0x81, 0xFF};
  b.insert(b.end(), table.begin(), table.end());
  const Font font = fontOf(b);
  EXPECT_EQ(font.width, 10);
  EXPECT_EQ(font.height, 3);
  EXPECT_EQ(font.glyphs[1], (std::vector<uint32_t>{0x3FF, 0, 0x201}));
  EXPECT_EQ(font.glyphs['A'], (std::vector<uint32_t>{0x100, 0, 0}));
  EXPECT_EQ(pictureWidth(font), 800) << "no ninth column for a font that is not 8 wide";
}

TEST(Fonts, TheDefaultTakesThreeGlyphsFromCodePage850) {
  std::string error;
  const auto font = loadDefaultFont(kConsoleFontDir, error);
  ASSERT_TRUE(font) << error;
  const auto cp865 = readPsf(std::string(kConsoleFontDir) + "/cp865-8x14.psf.gz", error);
  const auto cp850 = readPsf(std::string(kConsoleFontDir) + "/cp850-8x14.psf.gz", error);
  ASSERT_TRUE(cp865 && cp850) << error;
  EXPECT_EQ(font->glyphs[0x9B], cp850->glyphs[0xBD]);  // the cent sign
  EXPECT_EQ(font->glyphs[0x9D], cp850->glyphs[0xBE]);  // the yen sign (the torch)
  EXPECT_EQ(font->glyphs[0xAF], cp850->glyphs[0xAF]);  // the right guillemet
  EXPECT_NE(font->glyphs[0x9B], cp865->glyphs[0x9B]);
  for (int c : {1, 2, 0x41, 0xB3, 0xDB, 0xFE}) {
    EXPECT_EQ(font->glyphs[static_cast<size_t>(c)], cp865->glyphs[static_cast<size_t>(c)]) << c;
  }

  // An 8 x 16 font makes a picture of 720 x 400.
  const auto big = loadFont(std::string(kConsoleFontDir) + "/default8x16.psf.gz", error);
  ASSERT_TRUE(big) << error;
  EXPECT_EQ(pictureHeight(*big), 400);
  EXPECT_EQ(pictureWidth(*big), 720);
}

TEST(Fonts, TheCharactersAFontLacksComeFromTheBuiltInFontAndAreNamed) {
  std::string error;
  const auto builtIn = loadDefaultFont(kConsoleFontDir, error);
  ASSERT_TRUE(builtIn) << error;
  // A PSF1 font with a table that names every CP437 character but the
  // heart (3) and the spade (6), the trees of the boards; its glyph 'F'
  // (where a spade would otherwise be looked for in vain) is marked.
  std::vector<uint8_t> b = psf1({{'F', {0xFF}}, {6, {0x81}}}, true);
  for (int g = 0; g < 256; ++g) {
    if (g != 3 && g != 6) {
      const char32_t u = cp437ToUnicode(static_cast<uint8_t>(g));
      b.push_back(static_cast<uint8_t>(u & 0xFF));
      b.push_back(static_cast<uint8_t>(u >> 8));
    }
    b.push_back(0xFF);
    b.push_back(0xFF);
  }
  TempDir dir;
  dir.write("lacking.psf", std::string(b.begin(), b.end()));
  std::string note;
  const auto font = loadFont((dir.path() / "lacking.psf").string(), error, &note);
  ASSERT_TRUE(font) << error;
  EXPECT_EQ(font->glyphs[3], builtIn->glyphs[3]);
  EXPECT_EQ(font->glyphs[6], builtIn->glyphs[6]);
  EXPECT_EQ(font->glyphs['F'][0], 0xFFu) << "the font's own glyphs stay";
  EXPECT_NE(note.find("has no glyph for 2 of the 256 characters (03h \u2665, 06h \u2660)"),
            std::string::npos)
      << note;
  EXPECT_NE(note.find("drawn from the built-in font"), std::string::npos) << note;

  // A real console font for Latin text, 8 x 16: no card suits, no faces.
  const auto latin = loadFont(std::string(kConsoleFontDir) + "/lat1-16.psf.gz", error, &note);
  ASSERT_TRUE(latin) << error;
  EXPECT_NE(note.find("06h \u2660"), std::string::npos) << note;
  EXPECT_NE(note.find("02h \u263B"), std::string::npos) << note;
  EXPECT_EQ(latin->glyphs[6].size(), 16u);
  EXPECT_NE(latin->glyphs[6], std::vector<uint32_t>(16, 0)) << "the spade drawn, 16 rows high";
  // A font with every character says nothing.
  ASSERT_TRUE(loadFont(std::string(kConsoleFontDir) + "/default8x16.psf.gz", error, &note));
  EXPECT_EQ(note, "") << note;
}

TEST(Fonts, BadFilesAreRefusedWithTheirName) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(loadFont((dir.path() / "none.psf").string(), error));
  EXPECT_NE(error.find("none.psf"), std::string::npos) << error;

  EXPECT_FALSE(loadDefaultFont(dir.str(), error));
  EXPECT_NE(error.find("cp865-8x14.psf.gz"), std::string::npos) << error;
  EXPECT_NE(error.find("console-data"), std::string::npos) << error;

  std::vector<uint8_t> whole = psf1({{'A', {0xFF}}});
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "hello, world"},
      {"cut in its glyphs", std::string(whole.begin(), whole.begin() + 1000)},
      {"PSF2 of zero width", std::string("\x72\xB5\x4A\x86", 4) + std::string(28, '\0')},
      {"PSF1 of zero height", std::string("\x36\x04\x00\x00", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir.write("bad.psf", c.bytes);
    EXPECT_FALSE(loadFont(path.string(), error));
    EXPECT_NE(error.find("bad.psf"), std::string::npos) << error;
  }
  // The same font plain and gzip-compressed.
  const auto plain = dir.write("plain.psf", std::string(whole.begin(), whole.end()));
  const std::string gz = (dir.path() / "packed.psf.gz").string();
  gzFile out = gzopen(gz.c_str(), "wb");
  gzwrite(out, whole.data(), static_cast<unsigned>(whole.size()));
  gzclose(out);
  const auto a = loadFont(plain.string(), error), b = loadFont(gz, error);
  ASSERT_TRUE(a && b) << error;
  EXPECT_EQ(a->glyphs, b->glyphs);
  EXPECT_EQ(a->glyphs['A'][0], 0xFFu);
}

// ---------------------------------------------------------------- golden screens

// The program's screen dump as the window shows it, against the stored PNG.
// QOR_UPDATE_GOLDEN=1 writes the stored PNG anew from the run.
void expectGolden(const std::string& name, const std::string& keys) {
  TempDir dir;
  std::filesystem::copy_file(QOR_BINARY_DIR "/worlds/DEMO.QOR", dir.path() / "DEMO.QOR");
  const test::ProgramRun run = test::runProgram(dir, "--screen-dump=shot.png DEMO", keys);
  ASSERT_EQ(run.status, 0) << dir.read("err.txt");
  std::string error;
  const auto shot = readPng((dir.path() / "shot.png").string(), error);
  ASSERT_TRUE(shot) << error;
  const std::string golden = QOR_SOURCE_DIR "/tests/frontend/media/golden/" + name + ".png";
  if (std::getenv("QOR_UPDATE_GOLDEN"))
    std::filesystem::copy_file(dir.path() / "shot.png", golden,
                               std::filesystem::copy_options::overwrite_existing);
  const auto want = readPng(golden, error);
  ASSERT_TRUE(want) << error;
  ASSERT_EQ(shot->width, 720);
  ASSERT_EQ(shot->height, 350);
  ASSERT_EQ(want->width, shot->width);
  ASSERT_EQ(want->height, shot->height);
  int differ = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < shot->height; ++y)
    for (int x = 0; x < shot->width; ++x)
      if (shot->at(x, y) != want->at(x, y) && differ++ == 0) {
        firstX = x;
        firstY = y;
      }
  EXPECT_EQ(differ, 0) << "pixels differ from " << golden << ", the first at " << firstX << ","
                       << firstY;
  // The picture is the screen's cells, nothing else.
  EXPECT_EQ(*shot, rasterise(run.screen, *loadDefaultFont(kConsoleFontDir, error), {}));
}

TEST(GoldenScreens, TheConfigurationScreen) { expectGolden("config_screen", "x{Enter} "); }

TEST(GoldenScreens, TheDemoWorldsFirstBoard) { expectGolden("demo_board", test::startKeys(true)); }

}  // namespace
}  // namespace qor
