// qor-world edit in a real window under Xvfb: keys and the mouse through
// xdotool edit a new world, the window's picture is read back into text
// with the font's glyphs, play from here runs the game in the same window,
// and the saved file is what `qor-world build` makes of the same world
// written as a source. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "frontend/host/window/window_host.h"
#include "frontend/media/png_file.h"
#include "frontend/media/psf_font.h"
#include "frontend/media/raster.h"
#include "support/source_board.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "world/world_file.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using test::board;
using test::readFile;
using test::TempDir;

const std::string kTool = std::string(QOR_BINARY_DIR) + "/qor-world";

// Reads a picture of the screen back as text: each cell's pixels apart
// from its most common colour, matched against the font's glyphs (a cell
// that matches none, such as the one under the cursor, reads "?").
class PictureReader {
 public:
  explicit PictureReader(Font font) : font_(std::move(font)) {
    Page page{};
    for (int c = 0; c < 256; ++c)
      page[static_cast<size_t>(c / kCols)][static_cast<size_t>(c % kCols)] =
          Cell{static_cast<uint8_t>(c), 0x07};
    const Image ref = rasterise(page, font_, {});
    for (int c = 0; c < 256; ++c)
      masks_[static_cast<size_t>(c)] =
          cellMask([&](int x, int y) { return ref.at(x, y); }, c / kCols, c % kCols, 0x000000);
  }

  // The 25 rows of a window's picture, CP437 codes as bytes.
  std::vector<std::string> read(const Image& shot) const {
    const int pw = pictureWidth(font_), ph = pictureHeight(font_);
    const Placement p = placePicture(shot.width, shot.height, pw, ph, false);
    // The middle of each picture pixel on the window.
    auto at = [&](int x, int y) {
      return shot.at(p.x + (2 * x + 1) * p.w / (2 * pw), p.y + (2 * y + 1) * p.h / (2 * ph));
    };
    std::vector<std::string> rows;
    for (int r = 0; r < kRows; ++r) {
      std::string row;
      for (int c = 0; c < kCols; ++c) {
        // The most common colour is the background; a full block's is its
        // foreground, which the complement matches.
        std::map<uint32_t, int> count;
        const int cw = cellWidth(font_);
        for (int y = 0; y < font_.height; ++y)
          for (int x = 0; x < cw; ++x) ++count[at(c * cw + x, r * font_.height + y)];
        uint32_t bg = 0;
        int most = -1;
        for (const auto& [colour, n] : count)
          if (n > most) {
            most = n;
            bg = colour;
          }
        const std::vector<bool> m = cellMask(at, r, c, bg);
        char ch = '?';
        for (int code = 32; code < 32 + 256 && ch == '?'; ++code)  // a blank first
          if (matches(m, code % 256)) ch = static_cast<char>(code % 256);
        row += ch;
      }
      rows.push_back(row);
    }
    return rows;
  }

 private:
  template <class At>
  std::vector<bool> cellMask(At at, int r, int c, uint32_t bg) const {
    std::vector<bool> m;
    const int cw = cellWidth(font_);
    for (int y = 0; y < font_.height; ++y)
      for (int x = 0; x < cw; ++x) m.push_back(at(c * cw + x, r * font_.height + y) != bg);
    return m;
  }
  bool matches(const std::vector<bool>& m, int code) const {
    const std::vector<bool>& g = masks_[static_cast<size_t>(code)];
    if (m == g) return true;
    std::vector<bool> inv = m;
    inv.flip();
    return inv == g;
  }

  Font font_;
  std::array<std::vector<bool>, 256> masks_;
};

class EditorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::haveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(test::haveProgram("xdotool") && test::haveProgram("import") &&
                test::haveProgram("openbox") && test::haveProgram("xprop"))
        << "xdotool, ImageMagick, openbox and xprop are needed with Xvfb";
    x_ = std::make_unique<test::Xvfb>(1600, 1200);
    ASSERT_TRUE(x_->up()) << "no Xvfb started on :90..:189";
    std::string why;
    ASSERT_TRUE(x_->startWindowManager(why)) << why;
    std::string error;
    auto font = loadDefaultFont(kConsoleFontDir, error);
    ASSERT_TRUE(font) << error;
    reader_ = std::make_unique<PictureReader>(std::move(*font));
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  std::string x(const std::string& args) { return x_->run(args); }
  std::string win() const { return std::to_string(window_); }
  void key(const std::string& keys) { x("xdotool key --delay 30 --window " + win() + " " + keys); }

  void start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kTool, "edit"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = test::spawn(argv, dir_.str(), x_->display());
    ASSERT_TRUE(test::waitFor(
        [&] {
          window_ =
              std::strtoul(x("xdotool search --name '^QOR world editor - '").c_str(), nullptr, 10);
          return window_ != 0;
        },
        test::kDisplayWait))
        << dir_.read("err.txt");
    ASSERT_TRUE(waitForText("QOR world editor"));
  }

  Image shot() {
    const auto path = dir_.path() / "shot.png";
    x("import -window " + win() + " " + path.string());
    std::string error;
    auto image = readPng(path.string(), error);
    return image ? *image : Image{};
  }
  std::string screenText() {
    const Image s = shot();
    if (s.rgb.empty()) return {};
    std::string text;
    for (const std::string& row : reader_->read(s)) text += row + "\n";
    return text;
  }
  bool waitForText(const std::string& want) {
    std::string last;
    const bool found = test::waitFor(
        [&] {
          last = screenText();
          return last.find(want) != std::string::npos;
        },
        test::kDisplayWait);
    EXPECT_TRUE(found) << "want " << want << " on\n" << last;
    return found;
  }

  // The pixels of a screen cell on a shot of the window, one a picture
  // pixel (its middle).
  std::vector<uint32_t> cellPixels(const Image& shot, int row, int col) const {
    const Placement p = placePicture(shot.width, shot.height, 720, 350, false);
    std::vector<uint32_t> out;
    if (shot.rgb.empty()) return out;
    for (int y = (row - 1) * 14; y < row * 14; ++y)
      for (int xx = (col - 1) * 9; xx < col * 9; ++xx)
        out.push_back(shot.at(p.x + (2 * xx + 1) * p.w / 1440, p.y + (2 * y + 1) * p.h / 700));
    return out;
  }

  // The middle of a screen cell in the window's own coordinates.
  std::pair<int, int> cellPoint(int row, int col) {
    int w = 0, h = 0;
    std::istringstream in(x("xdotool getwindowgeometry " + win()));
    for (std::string l; std::getline(in, l);)
      if (l.find("Geometry:") != std::string::npos)
        std::sscanf(l.c_str(), " Geometry: %dx%d", &w, &h);
    const Placement p = placePicture(w, h, 720, 350, false);
    return {p.x + ((col - 1) * 9 + 4) * p.w / 720, p.y + ((row - 1) * 14 + 7) * p.h / 350};
  }
  void mouseTo(int row, int col) {
    const auto [px, py] = cellPoint(row, col);
    x("xdotool mousemove --window " + win() + " " + std::to_string(px) + " " + std::to_string(py));
  }

  TempDir dir_;
  std::unique_ptr<test::Xvfb> x_;
  std::unique_ptr<PictureReader> reader_;
  pid_t pid_ = -1;
  unsigned long window_ = 0;
};

TEST_F(EditorWindow, KeysAndTheMouseEditAWorldPlayFromHereAndSave) {
  start({"NEW.QOR", "--frontend=window"});
  EXPECT_TRUE(waitForText("A new world: NEW.QOR"));
  // A wall at (1, 1), a heart at (1, 2).
  key("1 space Right 5 space");
  EXPECT_TRUE(waitForText("Row 1, column 2"));
  // A click places the heart at (3, 4); a drag paints row 5 from column 2
  // to 6; a right click on (1, 1) picks up its wall.
  mouseTo(3, 4);
  x("xdotool click 1");
  EXPECT_TRUE(waitForText("Row 3, column 4"));
  mouseTo(5, 2);
  x("xdotool mousedown 1");
  for (int c = 3; c <= 6; ++c) mouseTo(5, c);
  x("xdotool mouseup 1");
  EXPECT_TRUE(waitForText("Row 5, column 6"));
  mouseTo(1, 1);
  x("xdotool click 3");
  EXPECT_TRUE(waitForText("Picked up the cell"));
  // End and Space: a wall at (1, 59); one at (2, 59) emptied by Del, the
  // Del undone and redone (Ctrl-R); PgDn, Home and a wall at (23, 1).
  key("End space Down space Delete u ctrl+r Page_Down Home space");
  EXPECT_TRUE(waitForText("Row 23, column 1"));
  // Tab: the south board with its start cell at (1, 1), and its edge open;
  // F1 shows the keys, Esc goes back.
  key("Tab Page_Up Home at space S F1");
  EXPECT_TRUE(waitForText("QOR world editor: its keys"));
  key("Escape s");
  EXPECT_TRUE(waitForText("Saved NEW.QOR"));
  const std::string screen = screenText();
  EXPECT_NE(screen.find("Board: south (2)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Edges open: S"), std::string::npos) << screen;

  // Play from here on the north board at (5, 1): a step right takes the
  // heart at (5, 2); the game's Q comes back.
  key("Tab Page_Up Down Down Down Down F5");
  EXPECT_TRUE(waitForText("Health: 100"));
  key("Right");
  EXPECT_TRUE(waitForText("Health: 150"));
  key("q");
  EXPECT_TRUE(waitForText("Back from the game"));
  x("import -window " + win() + " " + (dir_.path() / "editor.png").string());
  if (const char* keep = std::getenv("QOR_KEEP_SHOT"))
    std::filesystem::copy_file(dir_.path() / "editor.png", keep,
                               std::filesystem::copy_options::overwrite_existing);
  key("q");  // nothing unsaved: no question
  int status = -1;
  ASSERT_TRUE(
      test::waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, test::kDisplayWait));
  pid_ = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << dir_.read("err.txt");

  const auto src = dir_.write("expected.world", "exit south open\nboard north\n" +
                                                    board({"#+" + std::string(56, ' ') + "#",
                                                           "",
                                                           "   +",
                                                           "",
                                                           " +++++",
                                                           "",
                                                           "",
                                                           "",
                                                           "",
                                                           "",
                                                           "",
                                                           "",
                                                           "",
                                                           "",
                                                           "",
                                                           "",
                                                           "",
                                                           "",
                                                           "",
                                                           "",
                                                           "",
                                                           "",
                                                           "#"}) +
                                                    "board south\n" + board({"@"}));
  const auto expected = dir_.path() / "EXPECTED.QOR";
  const std::string cmd =
      "'" + kTool + "' build '" + src.string() + "' -o '" + expected.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  EXPECT_TRUE(readFile(dir_.path() / "NEW.QOR") == readFile(expected))
      << "the saved file differs from the built source";
}

// Closing the window is quitting: with unsaved changes the editor asks
// first, and Esc goes on editing; a close during play from here ends the
// game and comes to the same question.
TEST_F(EditorWindow, ClosingTheWindowAsksFirstWhenChangesAreUnsaved) {
  start({"C.QOR", "--frontend=window"});
  // A wide window: the picture pillarboxed, a click still on its cell.
  x("xdotool windowsize " + win() + " 1400 600");
  ASSERT_TRUE(test::waitFor([&] { return cellPoint(1, 1).first > 100; }, test::kDisplayWait));
  key("1");
  mouseTo(2, 3);
  x("xdotool click 1");
  if (const char* keep = std::getenv("QOR_KEEP_SHOT")) {
    std::this_thread::sleep_for(500ms);
    x("import -window " + win() + " " + keep + ".wide.png");
  }
  // Read back at whole multiples across (the reader wants unblended cells).
  x("xdotool windowsize " + win() + " 1440 1080");
  ASSERT_TRUE(test::waitFor([&] { return cellPoint(1, 1).first < 100; }, test::kDisplayWait));
  EXPECT_TRUE(waitForText("C.QOR *"));
  EXPECT_TRUE(waitForText("Row 2, column 3"));
  ASSERT_TRUE(test::closeWindow(x_->display(), window_));
  EXPECT_TRUE(waitForText("unsaved changes: s saves and quits"));
  key("Escape");
  EXPECT_TRUE(waitForText("C.QOR *"));
  // Closed during play from here: the game ends, and the editor asks.
  key("F5");
  EXPECT_TRUE(waitForText("Health: 100"));
  ASSERT_TRUE(test::closeWindow(x_->display(), window_));
  EXPECT_TRUE(waitForText("unsaved changes: s saves and quits"));
  key("s");
  int status = -1;
  ASSERT_TRUE(
      test::waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, test::kDisplayWait));
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir_.read("err.txt");
  EXPECT_EQ(decodeWorldFile(readFile(dir_.path() / "C.QOR")).at(1, 2, 3).glyph, 219);
}

// The X server lost under the editor (a crash, a closed remote desktop):
// the change is in a rescue file, the editor says so and why it ended, and
// the next session offers the rescue.
TEST_F(EditorWindow, TheDisplayLostLeavesARescueFile) {
  start({"X.QOR", "--frontend=window"});
  key("1 space");
  EXPECT_TRUE(waitForText("X.QOR *"));
  x_->killServer();
  int status = -1;
  ASSERT_TRUE(test::waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10000ms));
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << dir_.read("err.txt");
  const std::string err = dir_.read("err.txt");
  EXPECT_NE(err.find("the connection to the display was lost"), std::string::npos) << err;
  EXPECT_NE(err.find("they are in " + dir_.str() + "/X.QOR.unsaved"), std::string::npos) << err;
  EXPECT_EQ(decodeWorldFile(readFile(dir_.path() / "X.QOR.unsaved")).at(1, 1, 1).glyph, 219);
}

// The cursor is a frame that shows on an empty cell, a wall, a white wall
// and a blinking one: in every phase of its blink (and of the cell's) the
// cell's pixels differ from its own look without the cursor. The colour
// chart draws each entry in its colours: the backgrounds 0..7 all
// different, 8..15 as the game shows them, like their dark partners.
TEST_F(EditorWindow, TheCursorShowsOnEveryCellAndTheChartShowsTheColours) {
  start({"F.QOR", "--frontend=window"});
  const char* keep = std::getenv("QOR_KEEP_SHOT");
  auto save = [&](const std::string& name) {
    if (keep) x("import -window " + win() + " " + keep + "." + name + ".png");
  };
  // (1, 1) empty, (1, 2) a wall, (1, 3) a white wall, (1, 4) a blinking
  // white wall; then the cursor away on (3, 1).
  key("Right 1 space Right c Right Right Right Right Right Right Right Right space space Right b "
      "space Down Down Home");
  EXPECT_TRUE(waitForText("Row 3, column 1"));
  // What each cell looks like without the cursor, in every phase.
  std::array<std::set<std::vector<uint32_t>>, 4> own;
  ASSERT_TRUE(test::waitFor(
      [&] {
        const Image s = shot();
        for (int c = 1; c <= 4; ++c) own[static_cast<size_t>(c - 1)].insert(cellPixels(s, 1, c));
        return own[3].size() >= 2;  // the blinking wall in both phases
      },
      8000ms));
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(own[static_cast<size_t>(c - 1)].size(), 1u) << c;

  const char* names[4] = {"empty", "wall", "white", "blinking"};
  key("Up Up");
  for (int c = 1; c <= 4; ++c) {
    SCOPED_TRACE(names[c - 1]);
    EXPECT_TRUE(waitForText("Row 1, column " + std::to_string(c)));
    std::set<std::vector<uint32_t>> seen;
    const bool bothPhases = test::waitFor(
        [&] {
          const Image s = shot();
          const std::vector<uint32_t> cell = cellPixels(s, 1, c);
          EXPECT_EQ(own[static_cast<size_t>(c - 1)].count(cell), 0u)
              << "the cursor's cell looks as without it";
          seen.insert(cell);
          return seen.size() >= (c == 4 ? 3u : 2u);
        },
        8000ms);
    EXPECT_TRUE(bothPhases) << "the frame blinks";
    save(std::string("cursor-") + names[c - 1]);
    key("Right");
  }

  key("Escape 1 c");
  EXPECT_TRUE(waitForText("Colours: fg 7 light grey across"));
  const Image chart = shot();
  save("colour-chart");
  std::set<std::vector<uint32_t>> rows;
  for (int bg = 0; bg < 16; ++bg) {
    // The blank left of each row's first entry shows that background.
    const std::vector<uint32_t> swatch = cellPixels(chart, 5 + bg, 8);
    if (bg < 8)
      rows.insert(swatch);
    else
      EXPECT_TRUE(swatch == cellPixels(chart, 5 + bg - 8, 8)) << bg;
  }
  EXPECT_EQ(rows.size(), 8u) << "eight different backgrounds";
  const std::string text = screenText();
  EXPECT_NE(text.find("4 red"), std::string::npos) << text;
  EXPECT_NE(text.find("12 shows red"), std::string::npos) << text;
  key("Escape 0 c Left Left Left");
  EXPECT_TRUE(waitForText("Door colour 4 red"));
  save("door-chart");
}

TEST_F(EditorWindow, TheDefaultIsTheWindowWhereADesktopIs) {
  start({"D.QOR"});
  key("q");
  int status = -1;
  ASSERT_TRUE(
      test::waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, test::kDisplayWait));
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir_.read("err.txt");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "D.QOR")) << "nothing was saved";
}

// What cannot run says why in one line, status 2, and writes nothing.
TEST(EditorFrontend, AFrontEndThatCannotRunIsAClearError) {
  const struct {
    const char* env;
    const char* option;
    const char* says;
  } cases[] = {
      {"DISPLAY=:89.7", "--frontend=window", "window"},  // no display, no terminal
      {"", "--frontend=terminal", "needs a terminal"},
      {"", "--frontend=headless", "the editor runs in window, terminal or auto"},
      {"", "--frontend=", "the editor runs in window, terminal or auto"},
      {"DISPLAY= WAYLAND_DISPLAY=", "", "needs a terminal"},  // the default without a desktop
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string cmd = "cd '" + dir.str() + "' && env " + c.env + " '" + kTool + "' edit " +
                            c.option + " N.QOR </dev/null >out.txt 2>err.txt";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 2) << c.option;
    const std::string err = dir.read("err.txt");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.option << ": " << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.option << ": " << err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "N.QOR"));
  }
}

}  // namespace
}  // namespace qor
