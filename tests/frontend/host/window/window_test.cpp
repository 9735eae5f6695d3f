// The real window under Xvfb: build/qor --frontend=window on the demo world,
// keys typed with xdotool, the window's picture taken with ImageMagick's
// import and compared with the rasteriser's picture of the same screen;
// Alt+Enter and full screen; closing the window ends the game. Skipped
// where Xvfb is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
// After the test framework: Xlib's macros (None, Bool) would clash with it.
#include <X11/Xlib.h>
#undef None
#undef Bool
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include <SDL.h>

#include "console/keyboard.h"
#include "frontend/host/window/window_host.h"
#include "frontend/media/png_file.h"
#include "frontend/media/psf_font.h"
#include "frontend/media/raster.h"
#include "support/dump_diff.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using test::closeWindow;
using test::haveProgram;
using test::output;
using test::spawn;
using test::TempDir;
using test::waitFor;
using test::Xvfb;

const char* const kQor = QOR_BINARY_DIR "/qor";
// qor with the test's scripted gamepad (qor_with_pad.cpp).
const char* const kQorWithPad = QOR_BINARY_DIR "/tests/qor-with-pad";

class WindowUnderXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(haveProgram("xdotool") && haveProgram("import") && haveProgram("openbox") &&
                haveProgram("xprop"))
        << "xdotool, ImageMagick, openbox and xprop are needed with Xvfb";
    x_ = std::make_unique<Xvfb>(desktop().first, desktop().second);
    ASSERT_TRUE(x_->up()) << "no Xvfb started on :90..:189";
    if (windowManager()) {
      std::string why;
      ASSERT_TRUE(x_->startWindowManager(why)) << why;
    }
    std::filesystem::copy_file(QOR_BINARY_DIR "/worlds/DEMO.QOR", dir_.path() / "DEMO.QOR");
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  std::string x(const std::string& args) { return x_->run(args); }
  void key(const std::string& keys) {
    x("xdotool key --window " + std::to_string(window_) + " " + keys);
  }
  void type(const std::string& text) {
    x("xdotool type --window " + std::to_string(window_) + " --delay 20 '" + text + "'");
  }
  int logCount(const std::string& what) {
    std::ifstream f(dir_.path() / "bench.log");
    int n = 0;
    for (std::string l; std::getline(f, l);)
      if (l.find(what) != std::string::npos) ++n;
    return n;
  }
  // Settled by a frame count: the window host has logged at least `frames`
  // frames of `what` ("frame screen": a new picture shown), however long
  // that takes.
  void settle(int frames = 1, const std::string& what = "frame screen") {
    EXPECT_TRUE(waitFor([&] { return logCount(what) >= frames; }, test::kDisplayWait))
        << "fewer than " << frames << " '" << what << "' in the bench log";
  }
  // The window's picture now (import), empty when it cannot be taken.
  Image shot() {
    const std::string path = (dir_.path() / "window.png").string();
    x("import -window " + std::to_string(window_) + " " + path);
    std::string error;
    auto image = readPng(path, error);
    return image ? *image : Image{};
  }
  // The 720 x 350 picture of a window at 2 x 3 device pixels a pixel
  // (--scale=2 --integer-scaling): the block at (2x, 15 + 3y); `uneven`
  // counts the blocks not of one colour.
  static Image scaledBack(const Image& shot, int* uneven = nullptr) {
    Image back;
    back.width = 720;
    back.height = 350;
    back.rgb.resize(720 * 350 * 3);
    if (shot.width < 1440 || shot.height < 1065) return back;
    for (int y = 0; y < 350; ++y)
      for (int xx = 0; xx < 720; ++xx) {
        const uint32_t p = shot.at(2 * xx, 15 + 3 * y);
        if (uneven && shot.at(2 * xx + 1, 15 + 3 * y + 2) != p) ++*uneven;
        const size_t i = (static_cast<size_t>(y) * 720 + static_cast<size_t>(xx)) * 3;
        back.rgb[i] = static_cast<uint8_t>(p >> 16);
        back.rgb[i + 1] = static_cast<uint8_t>(p >> 8);
        back.rgb[i + 2] = static_cast<uint8_t>(p);
      }
    return back;
  }
  // Settled: the window shows the screen (in either blink phase). Judged
  // by the picture, not by a quiet time, and given as long as it takes.
  bool showsScreen(const Page& screen, Image& last) {
    std::string error;
    const auto font = loadDefaultFont(kConsoleFontDir, error);
    if (!font) return false;
    RasterState dark;
    dark.blinkHidden = true;
    const Image lit = rasterise(screen, *font, {}), hidden = rasterise(screen, *font, dark);
    return waitFor(
        [&] {
          last = shot();
          const Image back = scaledBack(last);
          return back == lit || back == hidden;
        },
        test::kDisplayWait);
  }
  // A home of the run's own (its pictures folder), no desktop settings of
  // the user's.
  std::filesystem::path home() const { return dir_.path() / "home"; }
  void start(const std::vector<std::string>& extra, bool forceWindow = true,
             const std::string& world = "DEMO", test::SpawnEnv env = {}) {
    std::vector<std::string> argv = {kQor, "--audio=none",
                                     "--bench-log=" + dir_.str() + "/bench.log"};
    if (forceWindow) argv.insert(argv.begin() + 1, "--frontend=window");
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!world.empty()) argv.push_back(world);
    std::filesystem::create_directories(home());
    env.vars.insert(env.vars.begin(), {"HOME", home().string()});
    pid_ = spawn(argv, dir_.str(), x_->display(), env);
    ASSERT_TRUE(waitFor(
        [&] {
          const std::string id = x("xdotool search --name '^QOR( - .*)?$'");
          window_ = std::strtoul(id.c_str(), nullptr, 10);
          return window_ != 0 && logCount("frame") > 0;
        },
        test::kDisplayWait))
        << dir_.read("err.txt");
  }
  virtual std::pair<int, int> desktop() const { return {1600, 1200}; }
  virtual bool windowManager() const { return true; }
  std::optional<Image> shoot(const std::string& name) {
    const std::string path = (dir_.path() / name).string();
    x("import -window " + std::to_string(window_) + " " + path);
    std::string error;
    return readPng(path, error);
  }
  std::pair<int, int> geometry() {
    std::istringstream in(x("xdotool getwindowgeometry " + std::to_string(window_)));
    int w = 0, h = 0;
    for (std::string l; std::getline(in, l);)
      if (l.find("Geometry:") != std::string::npos)
        std::sscanf(l.c_str(), " Geometry: %dx%d", &w, &h);
    return {w, h};
  }

  TempDir dir_;
  std::unique_ptr<Xvfb> x_;
  pid_t pid_ = -1;
  unsigned long window_ = 0;
};

TEST_F(WindowUnderXvfb, PlaysAsTheRasteriserDrawsAndEndsWhenClosed) {
  // Whole pixels: 2 x 3 device pixels for each, 1440 x 1050 in the window
  // of 1440 x 1080.
  start({"--scale=2", "--integer-scaling", "--screenshot-scale=2"});
  EXPECT_EQ(geometry(), std::make_pair(1440, 1080));
  // The MIDI prompt, the title, the configuration (keyboard, colour, no
  // music, no speaker, a last key), a step right; the same keys on the
  // headless host give the screens the window must show, as the rasteriser
  // draws them.
  TempDir ref;
  std::filesystem::copy_file(QOR_BINARY_DIR "/worlds/DEMO.QOR", ref.path() / "DEMO.QOR");
  const test::ProgramRun board = test::runProgram(ref, "DEMO", "x{Enter} kcnn ");
  const test::ProgramRun run = test::runProgram(ref, "DEMO", "x{Enter} kcnn {Right}");
  ASSERT_EQ(run.status, 0);
  type("x");
  key("Return");
  key("space");
  type("kcnn ");
  Image last;
  ASSERT_TRUE(showsScreen(board.screen, last)) << "the first board did not show";
  key("Right");
  EXPECT_TRUE(showsScreen(run.screen, last)) << "the window differs from the rasteriser";
  const std::optional<Image> shot = last;
  ASSERT_EQ(shot->width, 1440);
  ASSERT_EQ(shot->height, 1080);
  int uneven = 0;
  scaledBack(*shot, &uneven);
  EXPECT_EQ(uneven, 0) << "whole pixels are blocks of one colour";
  std::string error;
  const auto font = loadDefaultFont(kConsoleFontDir, error);
  ASSERT_TRUE(font) << error;
  RasterState dark;
  dark.blinkHidden = true;
  const Image lit = rasterise(run.screen, *font, {}), hidden = rasterise(run.screen, *font, dark);
  EXPECT_EQ(shot->at(700, 5), 0u);
  EXPECT_EQ(shot->at(700, 1075), 0u);

  // F12: the picture itself, here twice its size, in qor-YYYYMMDD-HHMMSS.png.
  key("F12");
  ASSERT_TRUE(waitFor([&] { return logCount("screenshot /") == 1; }, test::kDisplayWait));
  std::filesystem::path f12;
  for (const auto& e : std::filesystem::directory_iterator(home() / "Pictures" / "qor"))
    if (e.path().filename().string().rfind("qor-", 0) == 0) f12 = e.path();
  ASSERT_FALSE(f12.empty());
  EXPECT_EQ(f12.filename().string().size(), std::string("qor-20261223-174410.png").size());
  const auto saved = readPng(f12.string(), error);
  ASSERT_TRUE(saved) << error;
  EXPECT_TRUE(*saved == scaleImage(lit, 2) || *saved == scaleImage(hidden, 2));

  // Alt+Enter: full screen on the whole desktop, and back.
  key("alt+Return");
  ASSERT_TRUE(waitFor([&] { return logCount("fullscreen 1") == 1; }, test::kDisplayWait));
  EXPECT_TRUE(waitFor([&] { return geometry() == std::make_pair(1600, 1200); }, test::kDisplayWait))
      << geometry().first << " x " << geometry().second;
  key("alt+Return");
  ASSERT_TRUE(waitFor([&] { return logCount("fullscreen 0") == 1; }, test::kDisplayWait));
  EXPECT_TRUE(
      waitFor([&] { return geometry() == std::make_pair(1440, 1080); }, test::kDisplayWait));

  // Closing the window ends the game as its exit screen does: status 0,
  // the window gone, nothing left running.
  ASSERT_TRUE(closeWindow(x_->display(), window_));
  int status = -1;
  ASSERT_TRUE(waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, test::kDisplayWait));
  pid_ = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << dir_.read("err.txt");
  EXPECT_EQ(x("xdotool search --name '^QOR$'"), "");
}

TEST_F(WindowUnderXvfb, TheDefaultIsTheWindowWhereADesktopIs) {
  start({}, false);
  ASSERT_TRUE(closeWindow(x_->display(), window_));
  int status = -1;
  ASSERT_TRUE(waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, test::kDisplayWait));
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir_.read("err.txt");
}

// The X server lost under the game (a crash, a closed remote desktop): the
// recording gets its last line and the game ends with a message.
TEST_F(WindowUnderXvfb, TheDisplayLostEndsTheRecordingWithItsLastLine) {
  start({"--record=" + dir_.str() + "/run.rec"});
  x_->killServer();
  int status = -1;
  ASSERT_TRUE(waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10000ms));
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << dir_.read("err.txt");
  EXPECT_NE(dir_.read("err.txt").find("qor: the connection to the display was lost"),
            std::string::npos)
      << dir_.read("err.txt");
  const std::string rec = dir_.read("run.rec");
  EXPECT_NE(rec.find("\nend 1\n"), std::string::npos)
      << rec.substr(rec.size() > 300 ? rec.size() - 300 : 0);
}

// F7 in play: the title says the new level for a second and the game gets
// no key. Then what the run remembers: the window's size and the volume;
// the next run opens at that size, and a scale asked for wins over it.
TEST_F(WindowUnderXvfb, VolumeKeysShowInTheTitleAndTheWindowIsRemembered) {
  start({"--scale=1", "--midi=DEMO", "--music=off", "--speaker=off", "--no-title"});
  EXPECT_EQ(geometry(), std::make_pair(720, 540));
  settle();
  const int keysBefore = logCount("key");
  key("F7");
  EXPECT_TRUE(waitFor(
      [&] {
        return x("xdotool getwindowname " + std::to_string(window_)) == "QOR - Effects 90%\n";
      },
      test::kDisplayWait))
      << x("xdotool getwindowname " + std::to_string(window_));
  EXPECT_TRUE(
      waitFor([&] { return x("xdotool getwindowname " + std::to_string(window_)) == "QOR\n"; },
              test::kDisplayWait))
      << "the title alone again";
  EXPECT_EQ(logCount("key"), keysBefore) << "F7 is no key of the game's";
  const int framesBefore = logCount("frame");
  x("xdotool windowsize " + std::to_string(window_) + " 1000 800");
  ASSERT_TRUE(waitFor([&] { return geometry() == std::make_pair(1000, 800); }, test::kDisplayWait));
  settle(framesBefore + 1, "frame");  // drawn at the new size
  ASSERT_TRUE(closeWindow(x_->display(), window_));
  int status = -1;
  ASSERT_TRUE(waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, test::kDisplayWait));
  pid_ = -1;
  EXPECT_EQ(dir_.read("state/qor/state.conf"),
            "# What QOR remembers from the last run; written whole at every end.\n"
            "window-size = 1000x800\nfullscreen = off\nmusic-volume = 100\n"
            "effects-volume = 90\n");

  start({"--midi=DEMO", "--music=off", "--speaker=off", "--no-title"});
  EXPECT_EQ(geometry(), std::make_pair(1000, 800));
  ASSERT_TRUE(closeWindow(x_->display(), window_));
  ASSERT_TRUE(waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, test::kDisplayWait));
  start({"--scale=1", "--midi=DEMO", "--music=off", "--speaker=off", "--no-title"});
  EXPECT_EQ(geometry(), std::make_pair(720, 540));
}

// The host in this process: keys come as SDL events, the clipboard is
// SDL's own.
TEST_F(WindowUnderXvfb, TypedKeysPastFifteenAreDroppedAPasteWaitsForRoom) {
  setenv("DISPLAY", x_->display().c_str(), 1);
  std::string error;
  auto font = loadDefaultFont(kConsoleFontDir, error);
  ASSERT_TRUE(font) << error;
  WindowConfig config;
  config.scale = 1;
  config.handleSignals = false;
  WindowHost host(config, std::move(*font));
  TextScreen screen;
  DisplayState display;
  display.cursorVisible = true;  // at a prompt
  host.present(screen, display);

  for (int i = 0; i < 20; ++i) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.text[0] = static_cast<char>('a' + i);
    SDL_PushEvent(&e);
  }
  KeyBuffer keys;
  host.pumpInput(keys);
  ASSERT_EQ(keys.size(), 15u);
  EXPECT_EQ(*keys.take(), "a");
  keys.clear();

  const std::string text = "the quick brown fox jumps over the lazy dog";
  ASSERT_EQ(SDL_SetClipboardText((text + "\n").c_str()), 0) << SDL_GetError();
  SDL_Event press{};
  press.type = SDL_KEYDOWN;
  press.key.keysym.sym = SDLK_INSERT;
  press.key.keysym.mod = KMOD_LSHIFT;
  SDL_PushEvent(&press);
  std::string got;
  host.pumpInput(keys);
  EXPECT_EQ(keys.size(), 15u) << "the paste fills the buffer";
  for (int i = 0; i < 20 && got.size() < text.size() + 1; ++i) {
    for (int k = 0; k < 5; ++k)
      if (auto key = keys.take()) got += *key;  // the game takes a few keys
    host.pumpInput(keys);
  }
  while (auto key = keys.take()) got += *key;
  EXPECT_EQ(got, text + "\r") << "nothing of the paste is dropped";
  host.shutdown(false);
  unsetenv("DISPLAY");
}

// A desktop of 1920 x 1080, as most are.
class WindowOnFullHd : public WindowUnderXvfb {
 protected:
  std::pair<int, int> desktop() const override { return {1920, 1080}; }
};

// Rows of the window's picture that repeat the row above: where each
// picture line is drawn as `rowsPerLine` whole rows, every row but the
// first of each group does, and no row blends two lines.
int rowsBlended(const Image& shot, int top, int lines, int rowsPerLine, int x0, int x1) {
  int blended = 0;
  for (int line = 0; line < lines; ++line)
    for (int k = 1; k < rowsPerLine; ++k)
      for (int xx = x0; xx < x1; ++xx)
        if (shot.at(xx, top + line * rowsPerLine + k) != shot.at(xx, top + line * rowsPerLine)) {
          ++blended;
          break;
        }
  return blended;
}

TEST_F(WindowOnFullHd, OpensAtTheLargestCrispSizeAndDrawsOneLineAsWholeRows) {
  start({});
  // 1050 lines and the window's frame would not fit in 1080: two rows a line.
  EXPECT_EQ(geometry(), std::make_pair(933, 700));
  type("x");
  key("Return");
  key("space");
  type("kcnn ");
  settle();
  key("h");  // the help screen's frame of double lines
  settle();
  const auto shot = shoot("help.png");
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, 933);
  ASSERT_EQ(shot->height, 700);
  EXPECT_EQ(rowsBlended(*shot, 0, 350, 2, 0, 933), 0);
  // The frame's ═ row (two lines of one pixel): each line is two rows of
  // full white (FFFFFF, not blended towards the black around it).
  int frameRow = -1;
  for (int y = 0; y < 700 && frameRow < 0; ++y) {
    int lit = 0;
    for (int xx = 100; xx < 600; ++xx) lit += shot->at(xx, y) == 0xFFFFFFu ? 1 : 0;
    if (lit == 500) frameRow = y;
  }
  ASSERT_GE(frameRow, 0) << "no full-brightness row across the help frame";
  EXPECT_EQ(frameRow % 2, 0) << "a line starts on an even row";
  for (int xx = 100; xx < 600; xx += 37)
    EXPECT_EQ(shot->at(xx, frameRow + 1), shot->at(xx, frameRow)) << xx;
}

// Full screen without a window manager: the window covers the display
// itself, and comes back.
class WindowWithoutManager : public WindowOnFullHd {
 protected:
  bool windowManager() const override { return false; }
};

TEST_F(WindowWithoutManager, AltEnterTwiceGivesBackTheWholePicture) {
  start({});
  type("x");
  key("Return");
  key("space");
  type("kcnn ");
  settle();
  // The board once drawn: two pictures in a row alike (on a busy machine
  // the keys' pictures may still be on their way).
  std::optional<Image> before;
  ASSERT_TRUE(waitFor(
      [&] {
        const auto a = shoot("before.png");
        const auto b = shoot("before.png");
        if (!a || !b || !(*a == *b)) return false;
        before = a;
        return true;
      },
      test::kDisplayWait));
  for (int round = 1; round <= 2; ++round) {
    key("alt+Return");
    ASSERT_TRUE(waitFor([&] { return logCount("fullscreen 1") == round; }, test::kDisplayWait));
    ASSERT_TRUE(
        waitFor([&] { return geometry() == std::make_pair(1920, 1080); }, test::kDisplayWait))
        << geometry().first << " x " << geometry().second;
    settle();
    // 1400 x 1050 at (260, 15): the sidebar's right edge is there, the bars black.
    const auto full = shoot("full.png");
    ASSERT_TRUE(full);
    ASSERT_EQ(full->width, 1920);
    EXPECT_EQ(rowsBlended(*full, 15, 350, 3, 260, 1660), 0);
    EXPECT_EQ(full->at(1700, 540), 0u);
    EXPECT_EQ(full->at(960, 5), 0u);
    EXPECT_NE(full->at(1650, 30), 0u) << "the sidebar reaches the picture's right edge";
    key("alt+Return");
    ASSERT_TRUE(waitFor([&] { return logCount("fullscreen 0") == round; }, test::kDisplayWait));
    ASSERT_TRUE(waitFor([&] { return geometry() == std::make_pair(933, 700); }, test::kDisplayWait))
        << geometry().first << " x " << geometry().second;
    settle();
    const auto back = shoot("back.png");
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == *before) << "round " << round;
  }
}

// What a player meets in the title and the folders: F12 into the pictures
// folder, the notices.
class PlayerOnFullHd : public WindowOnFullHd {
 protected:
  std::string title() { return x("xdotool getwindowname " + std::to_string(window_)); }
  std::vector<std::filesystem::path> pngs(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
      if (e.path().extension() == ".png") out.push_back(e.path());
    return out;
  }
  void toPlay() {
    type("x");
    key("Return");
    key("space");
    type("kcnn ");
    settle();
  }
};

TEST_F(PlayerOnFullHd, GoesToPicturesAsShownWithTheNameInTheTitleForAMoment) {
  start({});
  toPlay();
  const auto shown = shoot("shown.png");
  ASSERT_TRUE(shown);
  key("F12");
  ASSERT_TRUE(
      waitFor([&] { return pngs(home() / "Pictures" / "qor").size() == 1; }, test::kDisplayWait));
  const auto file = pngs(home() / "Pictures" / "qor")[0];
  EXPECT_TRUE(pngs(dir_.path()).size() == 1) << "only the test's own shot in the game's folder";
  // The title as the host set it (the bench log has each change), then
  // as the window manager shows it.
  EXPECT_TRUE(waitFor(
      [&] {
        return logCount("title QOR - screenshot ~/Pictures/qor/" + file.filename().string()) == 1;
      },
      test::kDisplayWait));
  std::string error;
  const auto saved = readPng(file.string(), error);
  ASSERT_TRUE(saved) << error;
  // The picture as the window shows it, 933 x 700: the same pixels but
  // where a blinking cell was in its other phase.
  ASSERT_EQ(std::make_pair(saved->width, saved->height), std::make_pair(933, 700));
  size_t differ = 0;
  for (size_t i = 0; i < saved->rgb.size(); ++i) differ += saved->rgb[i] != shown->rgb[i];
  EXPECT_LT(differ, saved->rgb.size() / 200) << differ << " bytes differ";
  // The notice goes after two seconds (a generous wait, ended as soon as it is gone).
  EXPECT_TRUE(waitFor([&] { return logCount("title QOR") == 2; }, 6000ms));
  EXPECT_TRUE(waitFor([&] { return title() == "QOR\n"; }, 6000ms)) << title();
}

// In full screen the title is not seen: the notice stands at the right end
// of the picture's top line, black on light grey, and goes again.
TEST_F(PlayerOnFullHd, InFullScreenTheNoticeIsInThePicture) {
  start({"--fullscreen"});
  toPlay();
  // The picture is 1400 x 1050 at (260, 15); its top line 42 pixels high.
  auto grey = [&](const std::string& name) {
    const auto shot = shoot(name);
    int n = 0;
    if (shot)
      for (int y = 15; y < 57; ++y)
        for (int xx = 1300; xx < 1660; ++xx) n += shot->at(xx, y) == 0xAAAAAAu;
    return n;
  };
  const int before = grey("before.png");
  key("F12");
  ASSERT_TRUE(
      waitFor([&] { return pngs(home() / "Pictures" / "qor").size() == 1; }, test::kDisplayWait));
  settle();
  EXPECT_GT(grey("notice.png"), before + 2000) << "no notice on the top line";
  EXPECT_TRUE(waitFor([&] { return grey("after.png") == before; }, 8000ms));
}

// Q: the exit screen stays in the window until a key.
TEST_F(PlayerOnFullHd, TheExitScreenStaysUntilAKey) {
  start({});
  toPlay();
  key("q");
  ASSERT_TRUE(waitFor([&] { return logCount("hold") == 1; }, test::kDisplayWait));
  std::this_thread::sleep_for(500ms);
  int status = -1;
  EXPECT_EQ(waitpid(pid_, &status, WNOHANG), 0) << "the window closed by itself";
  key("space");
  ASSERT_TRUE(waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, test::kDisplayWait));
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir_.read("err.txt");
}

TEST_F(PlayerOnFullHd, FollowsTheDesktopsPicturesFolderAndSaysWhenItCannotWrite) {
  // The desktop's own name for the folder, from user-dirs.dirs (in the
  // run's XDG_CONFIG_HOME, its folder's config/).
  std::filesystem::create_directories(dir_.path() / "config");
  std::ofstream(dir_.path() / "config" / "user-dirs.dirs")
      << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  // --demo plays in the demo world's folder, which a player may not write
  // (run as nobody where the test runs as root); the shot does not go there.
  test::SpawnEnv env;
  std::filesystem::create_directories(home());
  if (geteuid() == 0) {
    env.uid = 65534;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path()))
      ASSERT_EQ(chown(e.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(dir_.path().c_str(), 65534, 65534), 0);
  }
  start({"--demo"}, true, "", env);
  toPlay();
  key("F12");
  EXPECT_TRUE(
      waitFor([&] { return pngs(home() / "Bilder" / "qor").size() == 1; }, test::kDisplayWait));
  EXPECT_TRUE(pngs(QOR_BINARY_DIR "/worlds").empty());
  EXPECT_FALSE(std::filesystem::exists(home() / "Pictures"));
  // A folder that cannot be made: said in the title, and on standard error.
  std::filesystem::remove_all(home() / "Bilder");
  std::ofstream(home() / "Bilder") << "a file in the way";
  std::this_thread::sleep_for(1100ms);  // another second, another name
  key("F12");
  EXPECT_TRUE(waitFor(
      [&] {
        return logCount("title QOR - no screenshot: cannot make the folder " +
                        (home() / "Bilder" / "qor").string()) == 1;
      },
      test::kDisplayWait));
  EXPECT_NE(dir_.read("err.txt").find("cannot make the folder"), std::string::npos);
}

TEST_F(PlayerOnFullHd, NoSoundDeviceIsSaidOnceInTheTitleAndAtTheEnd) {
  test::SpawnEnv env;
  env.vars = {{"SDL_AUDIODRIVER", "no-such-driver"}};
  start({"--audio=auto"}, true, "DEMO", env);
  EXPECT_TRUE(
      waitFor([&] { return logCount("title QOR - no sound device: playing silently") == 1; },
              test::kDisplayWait));
  ASSERT_TRUE(closeWindow(x_->display(), window_));
  int status = -1;
  ASSERT_TRUE(waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, test::kDisplayWait));
  pid_ = -1;
  const std::string err = dir_.read("err.txt");
  EXPECT_EQ(err, "qor: no sound device: playing silently\n");
}

// The run of `qor --frontend=window ARGS DEMO` to its end (the pad's script
// closes the window, or `then` ends it), with its dumps in F.cells and
// F.json, against a headless run of the same world typing `keys`.
struct DumpPair {
  test::ProgramRun window, headless;
};

// The state without the music clock's readings (real seconds in a window,
// virtual ones headless), and the screen without the sidebar's music time.
std::string withoutClocks(const std::string& json) {
  std::istringstream in(json);
  std::string out;
  for (std::string l; std::getline(in, l);)
    if (l.find("\"midiStartTime\"") == std::string::npos &&
        l.find("\"midiTimeShown\"") == std::string::npos)
      out += l + "\n";
  return out;
}
Page withoutMusicTime(Page p) {
  for (Cell& c : p[4]) c = Cell{};
  return p;
}

class PadUnderXvfb : public WindowUnderXvfb {
 protected:
  DumpPair run(const std::string& padScript, const std::vector<std::string>& args,
               const std::string& keys, const std::function<void()>& then = {}) {
    DumpPair d;
    std::vector<std::string> argv = {kQorWithPad,
                                     "--frontend=window",
                                     "--audio=none",
                                     "--bench-log=bench.log",
                                     "--screen-dump=F.cells",
                                     "--state-dump=F.json"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("DEMO");
    // The test pad's script (see qor_with_pad.cpp); its events count also
    // while another window has the focus.
    pid_ = spawn(argv, dir_.str(), x_->display(),
                 {"QOR_TEST_VIRTUAL_PAD=" + padScript, "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1"});
    if (then) {
      EXPECT_TRUE(waitFor(
          [&] {
            window_ = std::strtoul(x("xdotool search --name '^QOR$'").c_str(), nullptr, 10);
            return window_ != 0 && logCount("frame") > 0;
          },
          test::kDisplayWait));
      then();
    }
    int status = -1;
    EXPECT_TRUE(
        waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, test::kDisplayWait))
        << "the window run did not end";
    pid_ = -1;
    d.window.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    d.window.screen = test::readCells(dir_.path() / "F.cells");
    d.window.state = test::readFile(dir_.path() / "F.json");
    EXPECT_EQ(d.window.status, 0) << dir_.read("err.txt");

    std::string headlessArgs;
    for (const std::string& a : args) headlessArgs += "'" + a + "' ";
    ref_ = std::make_unique<TempDir>();
    for (const char* f : {"DEMO.QOR", "DEMO.MID"})
      std::filesystem::copy_file(dir_.path() / f, ref_->path() / f);
    d.headless = test::runProgram(*ref_, headlessArgs + "DEMO", keys);
    EXPECT_EQ(d.headless.status, 0) << ref_->read("err.txt");
    return d;
  }
  void SetUp() override {
    WindowUnderXvfb::SetUp();
    if (IsSkipped()) return;
    std::filesystem::copy_file(QOR_BINARY_DIR "/worlds/DEMO.MID", dir_.path() / "DEMO.MID");
  }
  std::unique_ptr<TempDir> ref_;
};

// Start-up with A and B (A takes the folder's only MIDI file, B says no to
// the speaker), then the d-pad and the stick walk, A shoots, Start pauses
// and A goes on, X stops the music, Back shows the help and A closes it.
TEST_F(PadUnderXvfb, APadGoesThroughTheStartUpAndPlaysAsTheKeyboardDoes) {
  const DumpPair d =
      run("attach a a a a a b a dpright dpright stick-down stick-left a wait:4 start a x back a "
          "stick-up wait:1 close",
          {}, "DEMO{Enter}{Enter}kcyn{Enter}{Right}{Right}{Down}{Left} {wait 4}p mh{Enter}{Up}");
  EXPECT_EQ(
      test::firstFieldDifference(withoutClocks(d.window.state), withoutClocks(d.headless.state)),
      "");
  EXPECT_EQ(withoutMusicTime(d.window.screen), withoutMusicTime(d.headless.screen));
  EXPECT_EQ(d.window.number("musicEnabled"), 1);
  EXPECT_EQ(d.window.number("musicStopped"), 1) << "X stopped the music";
  EXPECT_EQ(d.window.number("speakerEnabled"), 0);
  EXPECT_EQ(d.window.word("moveWord"), "Up");
}

// Plugged in while the game runs (the start-up answered ahead), it walks
// at once.
TEST_F(PadUnderXvfb, APadPluggedInDuringPlayWorksAtOnce) {
  const DumpPair d = run("wait:1 attach dpleft dpleft a wait:4 close",
                         {"--midi=DEMO", "--music=off", "--speaker=on", "--no-title"},
                         "{wait 1}{Left}{Left} {wait 4}");
  EXPECT_EQ(test::firstFieldDifference(d.window.state, d.headless.state), "");
  EXPECT_EQ(d.window.screen, d.headless.screen);
  EXPECT_EQ(d.window.word("moveWord"), "Left");
}

// The stick held past the repeat delay walks on, as a held key does: one
// step at the push, then about 11 a second (the way right is open for 8).
TEST_F(PadUnderXvfb, AStickHeldWalksOn) {
  const DumpPair d = run("attach hold:stick-right:1.2 wait:0.5 close",
                         {"--midi=DEMO", "--music=off", "--speaker=off", "--no-title"}, "");
  EXPECT_EQ(d.window.word("moveWord"), "Right");
  EXPECT_GE(d.window.number("playerCol"), d.headless.number("playerCol") + 5)
      << "a push and its repeats";
}

// bind = W:Up on a French layout: the key in W's place (which types z
// there) walks up; the key that types w (in Z's place) types w.
TEST_F(PadUnderXvfb, ABindingGoesByTheKeysPlaceOnAFrenchLayout) {
  if (!haveProgram("setxkbmap")) GTEST_SKIP() << "setxkbmap (x11-xkb-utils) is not installed";
  x("setxkbmap fr");
  ASSERT_NE(x("setxkbmap -query"), "");
  ASSERT_NE(x("setxkbmap -query").find("fr"), std::string::npos);
  dir_.write("config/qor/qor.conf", "bind = W:Up\n");
  const DumpPair d =
      run("", {"--midi=DEMO", "--music=off", "--speaker=off", "--no-title"}, "{Up}w", [&] {
        std::this_thread::sleep_for(500ms);
        key("z");
        key("w");
        ASSERT_TRUE(waitFor([&] { return logCount("key") >= 2; }, test::kDisplayWait));
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(closeWindow(x_->display(), window_));
      });
  EXPECT_EQ(d.window.word("moveWord"), "Up");
  EXPECT_EQ(test::firstFieldDifference(d.window.state, d.headless.state), "");
  // One step up, not two: w (in Z's place) is the w it types.
  const test::ProgramRun still =
      test::runProgram(*ref_, "--midi=DEMO --music=off --speaker=off --no-title DEMO", "{wait 1}");
  EXPECT_EQ(d.window.number("playerRow"), still.number("playerRow") - 1);
  // And in that order (a binding by the key's text would walk at w): the
  // step stored its row before w came.
  EXPECT_EQ(d.window.number("prevRow"), d.window.number("playerRow"));
}

TEST(WindowStart, NoWindowNoFontAreClearErrors) {
  TempDir dir;
  // No display and no terminal: one line, status 2.
  std::string cmd = "cd '" + dir.str() + "' && DISPLAY=:89.7 '" + kQor +
                    "' --frontend=window --audio=none </dev/null >out.txt 2>err.txt";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 2);
  std::string err = dir.read("err.txt");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("window"), std::string::npos) << err;

  // A font that is not there: its name, status 2.
  cmd = "cd '" + dir.str() + "' && '" + kQor +
        "' --frontend=window --font=NOFONT.psf </dev/null >out.txt 2>err.txt";
  rc = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 2);
  err = dir.read("err.txt");
  EXPECT_NE(err.find("NOFONT.psf"), std::string::npos) << err;
}

}  // namespace
}  // namespace qor
