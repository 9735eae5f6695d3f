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

class WindowUnderXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(haveProgram("xdotool") && haveProgram("import") && haveProgram("openbox") &&
                haveProgram("xprop"))
        << "xdotool, ImageMagick, openbox and xprop are needed with Xvfb";
    x_ = std::make_unique<Xvfb>(1600, 1200);
    ASSERT_TRUE(x_->up()) << "no Xvfb started on :90..:189";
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
      3000ms))
      << x("xdotool getwindowname " + std::to_string(window_));
  EXPECT_TRUE(waitFor(
      [&] { return x("xdotool getwindowname " + std::to_string(window_)) == "QOR\n"; }, 5000ms))
      << "the title alone again";
  EXPECT_EQ(logCount("key"), keysBefore) << "F7 is no key of the game's";
  x("xdotool windowsize " + std::to_string(window_) + " 1000 800");
  ASSERT_TRUE(waitFor([&] { return geometry() == std::make_pair(1000, 800); }, 3000ms));
  settle();
  ASSERT_TRUE(closeWindow(x_->display(), window_));
  int status = -1;
  ASSERT_TRUE(waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 5000ms));
  pid_ = -1;
  EXPECT_EQ(dir_.read("state/qor/state.conf"),
            "# What QOR remembers from the last run; written whole at every end.\n"
            "window-size = 1000x800\nfullscreen = off\nmusic-volume = 100\n"
            "effects-volume = 90\n");

  start({"--midi=DEMO", "--music=off", "--speaker=off", "--no-title"});
  EXPECT_EQ(geometry(), std::make_pair(1000, 800));
  ASSERT_TRUE(closeWindow(x_->display(), window_));
  ASSERT_TRUE(waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 5000ms));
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
    std::vector<std::string> argv = {kQor,
                                     "--frontend=window",
                                     "--audio=none",
                                     "--bench-log=bench.log",
                                     "--screen-dump=F.cells",
                                     "--state-dump=F.json"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("DEMO");
    // The test pad's script (see window_host.cpp); its events count also
    // while another window has the focus.
    pid_ = spawn(argv, dir_.str(), x_->display(),
                 {"QOR_TEST_VIRTUAL_PAD=" + padScript, "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1"});
    if (then) {
      EXPECT_TRUE(waitFor(
          [&] {
            window_ = std::strtoul(x("xdotool search --name '^QOR$'").c_str(), nullptr, 10);
            return window_ != 0 && logCount("frame") > 0;
          },
          10000ms));
      then();
    }
    int status = -1;
    EXPECT_TRUE(waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 60000ms))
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
        ASSERT_TRUE(waitFor([&] { return logCount("key") >= 2; }, 5000ms));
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
