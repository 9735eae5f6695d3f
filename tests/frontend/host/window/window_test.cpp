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
#include <sstream>
#include <thread>

#include <SDL.h>

#include "console/keyboard.h"
#include "frontend/host/window/window_host.h"
#include "frontend/media/png_file.h"
#include "frontend/media/psf_font.h"
#include "frontend/media/raster.h"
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

class WindowUnderXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(haveProgram("xdotool") && haveProgram("import") && haveProgram("openbox") &&
                haveProgram("xprop"))
        << "xdotool, ImageMagick, openbox and xprop are needed with Xvfb";
    x_ = std::make_unique<Xvfb>(1600, 1200);
    ASSERT_TRUE(x_->up()) << "no Xvfb started on :90..:99";
    ASSERT_TRUE(x_->startWindowManager());
    std::filesystem::copy_file(QOR_BINARY_DIR "/worlds/DEMO.QOR", dir_.path() / "DEMO.QOR");
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  std::string x(const std::string& args) {
    return output("DISPLAY=" + x_->display() + " " + args + " 2>/dev/null");
  }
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
  // Waits until a picture changed by the keys has been shown and nothing
  // more comes for a while.
  void settle() {
    int last = -1;
    for (int i = 0; i < 100; ++i) {
      const int n = logCount("frame screen");
      if (n == last) return;
      last = n;
      std::this_thread::sleep_for(300ms);
    }
  }
  void start(const std::vector<std::string>& extra, bool forceWindow = true) {
    std::vector<std::string> argv = {kQor, "--audio=none", "--bench-log=bench.log"};
    if (forceWindow) argv.insert(argv.begin() + 1, "--frontend=window");
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("DEMO");
    pid_ = spawn(argv, dir_.str(), x_->display());
    ASSERT_TRUE(waitFor(
        [&] {
          const std::string id = x("xdotool search --name '^QOR$'");
          window_ = std::strtoul(id.c_str(), nullptr, 10);
          return window_ != 0 && logCount("frame") > 0;
        },
        10000ms))
        << dir_.read("err.txt");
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
  // music, no speaker, a last key), a step right.
  type("x");
  key("Return");
  key("space");
  type("kcnn ");
  settle();
  key("Right");
  settle();
  x("import -window " + std::to_string(window_) + " " + (dir_.path() / "window.png").string());
  std::string error;
  const auto shot = readPng((dir_.path() / "window.png").string(), error);
  ASSERT_TRUE(shot) << error;
  ASSERT_EQ(shot->width, 1440);
  ASSERT_EQ(shot->height, 1080);

  // The same keys on the headless host, its screen drawn by the rasteriser
  // in both blink phases.
  TempDir ref;
  std::filesystem::copy_file(QOR_BINARY_DIR "/worlds/DEMO.QOR", ref.path() / "DEMO.QOR");
  const test::ProgramRun run = test::runProgram(ref, "DEMO", "x{Enter} kcnn {Right}");
  ASSERT_EQ(run.status, 0);
  const auto font = loadDefaultFont(kConsoleFontDir, error);
  ASSERT_TRUE(font) << error;
  RasterState dark;
  dark.blinkHidden = true;
  const Image lit = rasterise(run.screen, *font, {}), hidden = rasterise(run.screen, *font, dark);
  // Scaled back: every picture pixel is the block at (2x, 15 + 3y); the
  // bands above and below are black.
  Image back;
  back.width = 720;
  back.height = 350;
  back.rgb.resize(720 * 350 * 3);
  int uneven = 0;
  for (int y = 0; y < 350; ++y)
    for (int xx = 0; xx < 720; ++xx) {
      const uint32_t p = shot->at(2 * xx, 15 + 3 * y);
      if (shot->at(2 * xx + 1, 15 + 3 * y + 2) != p) ++uneven;
      const size_t i = (static_cast<size_t>(y) * 720 + static_cast<size_t>(xx)) * 3;
      back.rgb[i] = static_cast<uint8_t>(p >> 16);
      back.rgb[i + 1] = static_cast<uint8_t>(p >> 8);
      back.rgb[i + 2] = static_cast<uint8_t>(p);
    }
  EXPECT_EQ(uneven, 0) << "whole pixels are blocks of one colour";
  EXPECT_TRUE(back == lit || back == hidden) << "the window differs from the rasteriser";
  EXPECT_EQ(shot->at(700, 5), 0u);
  EXPECT_EQ(shot->at(700, 1075), 0u);

  // F12: the picture itself, here twice its size, in qor-YYYYMMDD-HHMMSS.png.
  key("F12");
  ASSERT_TRUE(waitFor([&] { return logCount("screenshot") == 1; }, 3000ms));
  std::filesystem::path f12;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    if (e.path().filename().string().rfind("qor-", 0) == 0) f12 = e.path();
  ASSERT_FALSE(f12.empty());
  EXPECT_EQ(f12.filename().string().size(), std::string("qor-20261223-174410.png").size());
  const auto saved = readPng(f12.string(), error);
  ASSERT_TRUE(saved) << error;
  EXPECT_TRUE(*saved == scaleImage(lit, 2) || *saved == scaleImage(hidden, 2));

  // Alt+Enter: full screen on the whole desktop, and back.
  key("alt+Return");
  ASSERT_TRUE(waitFor([&] { return logCount("fullscreen 1") == 1; }, 3000ms));
  EXPECT_TRUE(waitFor([&] { return geometry() == std::make_pair(1600, 1200); }, 3000ms))
      << geometry().first << " x " << geometry().second;
  key("alt+Return");
  ASSERT_TRUE(waitFor([&] { return logCount("fullscreen 0") == 1; }, 3000ms));
  EXPECT_TRUE(waitFor([&] { return geometry() == std::make_pair(1440, 1080); }, 3000ms));

  // Closing the window ends the game as its exit screen does: status 0,
  // the window gone, nothing left running.
  ASSERT_TRUE(closeWindow(x_->display(), window_));
  int status = -1;
  ASSERT_TRUE(waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 5000ms));
  pid_ = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << dir_.read("err.txt");
  EXPECT_EQ(x("xdotool search --name '^QOR$'"), "");
}

TEST_F(WindowUnderXvfb, TheDefaultIsTheWindowWhereADesktopIs) {
  start({}, false);
  ASSERT_TRUE(closeWindow(x_->display(), window_));
  int status = -1;
  ASSERT_TRUE(waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 5000ms));
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir_.read("err.txt");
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
