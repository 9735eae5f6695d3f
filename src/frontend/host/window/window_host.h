#pragma once
// The window host: the game in a window of its own through SDL2, drawn the
// way the PC's VGA text mode drew it (the 9 x 14 cells of the 350-line
// mode, the sixteen colours, blink, the underline cursor, the shake by scan
// lines) and shown at the monitor's 4:3, letterboxed, sharply scaled. Keys
// become PC key texts; at rest the host sleeps in SDL's event wait and draws
// only when the picture changes.
#include <array>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/host.h"
#include "frontend/host/host_mouse.h"
#include "frontend/host/key_bindings.h"
#include "frontend/host/pad_input.h"
#include "frontend/host/picture.h"
#include "frontend/host/window/title_notice.h"
#include "frontend/media/psf_font.h"
#include "frontend/media/raster.h"

namespace qor {

class VolumeKeys;

struct WindowConfig {
  int scale = 0;  // the window at scale x 720 x 540; 0: the largest crisp size that fits
                  // (defaultWindowSize)
  bool integerScaling = false;  // whole device pixels per picture pixel, nearest only
  bool fullscreen = false;
  int screenshotScale = 0;  // F12's picture at N x 720 x 350; 0: as shown, at 4:3
  // Where F12 saves; empty: qor/ in the pictures folder (screenshotFolder()).
  std::string screenshotFolder;
  std::string benchLog;  // a line per presented frame and per key
  bool handleSignals = true;
  bool mouse = false;  // report mouse events on the picture (takeMouse)
  std::string title = "QOR";
  // A second exit signal waits for the program to end (the editor writes
  // its rescue file first) instead of ending it at once.
  bool keepsWork = false;
  int width = 0, height = 0;     // the window's size when no scale is asked for (0: by the desktop)
  bool gamepad = false;          // read game controllers (pad_map.h; the game turns it on)
  KeyBindings bindings;          // keys typing other PC keys, by their places
  VolumeKeys* volume = nullptr;  // F7..F10, taken before the game sees them
};

// True when SDL opens a video driver that shows a window (not the
// offscreen or dummy ones).
bool windowDisplayAvailable();

class WindowHost : public Host {
 public:
  // Throws std::runtime_error when no window opens, std::invalid_argument
  // when the bench log cannot be written.
  WindowHost(WindowConfig config, Font font);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  double now() override;
  double timeOfDay() override;
  void pumpInput(KeyBuffer& keys) override;
  void waitUntil(double deadline) override;
  void present(const TextScreen& screen, const DisplayState& display) override;
  void crtWrite(int reg, int value) override;
  // Keeps the last picture up until a key, a click, a controller's
  // button or a close (not after the window was closed, nor a signal).
  void holdLastPicture();
  void shutdown(bool keepScreen) override;

  // The mouse events read since the last call (with WindowConfig::mouse):
  // presses on the picture, and moves and releases while a button is held
  // (those outside it at the nearest cell).
  std::vector<HostMouse> takeMouse();
  // With it on, closing the window is a request the program answers
  // (takeCloseRequest) instead of the end of the run; a close that came
  // while it was off and has not ended the run yet becomes one.
  void setCloseAsRequest(bool on);
  bool takeCloseRequest();
  // With it on, the cursor is a frame around its cell that blinks at the
  // cursor's rate and shows on every cell (a tool's cursor), not the
  // underline of the text mode.
  void setCursorFrame(bool on);
  // The board's edge drawn (the editor, where nothing lies over it).
  void setBoardEdge(bool on);
  // Puts UTF-8 text on the desktop's clipboard (the editor's share link);
  // false where SDL cannot.
  bool copyToClipboard(const std::string& text);

  void promptKeys(const PromptKeys& keys) override { pad_.setPrompt(keys); }
  // "TITLE - TEXT" in the window's title for `seconds`, then the title alone.
  void showTitleNotice(const std::string& text, double seconds);
  // Asked whenever the host wakes until it answers: a text (shown as a
  // notice for `seconds`; empty for none) or nothing yet.
  void noticeWhenKnown(std::function<std::optional<std::string>()> ask, double seconds);
  // The window's size out of full screen, and whether it is in full screen
  // (what a later run opens with).
  void windowedSize(int& w, int& h) const;
  bool fullscreen() const { return fullscreen_; }

 private:
  void openPad(int deviceIndex);
  void padKeys(const std::vector<std::string>& keys);
  void typeKey(std::string key);
  void checkTimers();
  void checkQuit();
  void handleEvent(const void* event);
  void handleKeyDown(int sym, int scancode, int mod);
  void handleMouse(HostMouse::Kind kind, int button, int x, int y);
  void requestClose();
  void pasteClipboard();
  void render(const char* reason);
  void draw(const Picture::Change& change);
  void toggleFullscreen();
  void setFullscreen(bool on);
  void screenshot();
  void logLine(const char* what);
  void updateTitle();

  WindowConfig config_;
  Picture picture_;  // the page, blink, cursor and shake, drawn at the PC's size
  struct Sdl;
  std::unique_ptr<Sdl> sdl_;
  bool active_ = false;
  bool quit_ = false;
  bool fullscreen_ = false;
  bool windowDirty_ = true;  // the window needs drawing again (exposed, resized)
  bool newInput_ = false;
  std::deque<std::string> typed_;  // keys read from the events, not yet in the buffer
  std::deque<std::string> paste_;  // a paste, typed as the buffer has room
  std::FILE* benchLog_ = nullptr;
  std::vector<HostMouse> mouse_;
  int mouseRow_ = 0, mouseCol_ = 0;  // the cell of the last event reported
  bool closeAsRequest_ = false;
  bool closeRequested_ = false;
  bool skipText_ = false;  // a bound key's text input follows its press
  PadInput pad_;
  int windowedW_ = 0, windowedH_ = 0;
  TitleNotice notice_;
  std::function<std::optional<std::string>()> pendingNotice_;
  double pendingSeconds_ = 0;
};

// Where F12's screenshots go: qor/ in the user's pictures folder (the
// desktop's XDG_PICTURES_DIR from user-dirs.dirs, else ~/Pictures).
std::filesystem::path screenshotFolder();

// The PC key text for an SDL key press (keycode, modifiers) that gives no
// text input: Enter, Backspace, Tab, Esc, Ctrl with a letter, the arrows and
// the other extended keys, the keypad's with Num Lock off. Empty otherwise.
std::string windowKeyText(int sdlKeycode, int sdlMod);
// The PC key texts of SDL text input (UTF-8): ASCII as itself, CP437's upper
// half as its codes; what CP437 lacks types nothing.
std::vector<std::string> textInputKeys(const std::string& utf8);
// The same for a paste: line ends become Enter, tabs Tab.
std::vector<std::string> pasteKeys(const std::string& utf8);

// Where the picture goes in a window of w x h device pixels: 4:3, centred,
// and where the window is at least twice the picture's height, a whole
// number of rows for each picture line (1400 x 1050 in 1920 x 1080).
struct Placement {
  int x = 0, y = 0, w = 0, h = 0;  // on the window
  int kx = 1, ky = 1;  // the whole multiple drawn nearest before the rest (at or above w, h)
};
Placement placePicture(int windowW, int windowH, int pictureW, int pictureH, bool integerScaling);

// The window a run opens without --scale on a desktop whose usable area is
// usableW x usableH: the largest 4:3 size with a whole number (2 or more)
// of rows for each of the picture's pictureH lines that fits with the
// window's frame (933 x 700 for 350 lines on 1920 x 1080); 720 x 540 where
// none fits.
struct WindowSize {
  int w = 0, h = 0;
};
WindowSize defaultWindowSize(int usableW, int usableH, int pictureH);

// The screen cell (row and column from 1) under the point (x, y) of a
// window with the picture (pictureW x pictureH pixels, cells of cellW x
// cellH) placed at `p`. False outside the picture unless `clamp`, which
// gives the nearest cell.
bool cellAtPoint(const Placement& p, int pictureW, int pictureH, int cellW, int cellH, int x, int y,
                 bool clamp, int& row, int& col);

}  // namespace qor
