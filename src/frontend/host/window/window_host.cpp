#include "frontend/host/window/window_host.h"

#include <SDL.h>
#include <dlfcn.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "console/cp437.h"
#include "console/keyboard.h"
#include "frontend/host/display_lost.h"
#include "frontend/host/exit_signals.h"
#include "frontend/host/host_clock.h"
#include "frontend/host/notice_line.h"
#include "frontend/host/volume_keys.h"
#include "frontend/host/window/desktop_libraries.h"
#include "frontend/host/window/sdl_video.h"
#include "frontend/media/png_file.h"
#include "frontend/media/sharp_scale.h"

#include <glib.h>

// Xlib last: its macros (None, Bool, Status, ...) would meet names above.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace qor {

namespace {

// Xlib's handler for a lost connection: the action the program set (the
// editor's rescue, the recording's last line), then the end.
int onDisplayLost(void*) {
  runDisplayLostAction();
  std::fprintf(stderr, "%s: the connection to the display was lost\n",
               program_invocation_short_name);
  _exit(1);  // Xlib ends the process when this returns
}

// Xlib's own handler ends the process at once; ours runs the action first.
// SDL loads libX11 itself: its handler is set through the loaded library.
void catchDisplayLoss() {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (x11 == nullptr) return;  // not on X11
  using Handler = int (*)(void*);
  using Setter = Handler (*)(Handler);
  if (auto set = reinterpret_cast<Setter>(dlsym(x11, "XSetIOErrorHandler"))) set(onDisplayLost);
  dlclose(x11);  // only our reference: SDL keeps the library loaded
}

// An event sent to a window that has just been destroyed fails (BadWindow)
// without harm: SDL wakes its own wait for events by sending one to its
// window over a second connection to the display, and at the window's close
// the server may take that one after the window is gone. Xlib's own handler
// would end the program there (status 1, an error printed, as the window
// closes); such an error is dropped and any other goes to Xlib's handler.
int onXError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  using Handler = int (*)(Display*, XErrorEvent*);
  using Setter = Handler (*)(Handler);
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  auto set = x11 != nullptr ? reinterpret_cast<Setter>(dlsym(x11, "XSetErrorHandler")) : nullptr;
  if (set == nullptr) _exit(1);
  // Null puts Xlib's own handler in and gives the one in force (SDL's,
  // which called this one, or this one); that one put back gives Xlib's.
  const Handler xlibs = set(set(nullptr));
  dlclose(x11);
  return xlibs(display, error);
}

// Set before SDL opens the display, so that SDL's own handler passes errors
// on to it and SDL puts it back when it closes the display (where the late
// error comes). Gives the library's handle, to be closed once SDL is done
// with the display (null where there is no libX11: not on X11).
void* dropLateWindowErrors() {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW);
  if (x11 == nullptr) return nullptr;
  using Handler = int (*)(Display*, XErrorEvent*);
  using Setter = Handler (*)(Handler);
  if (auto set = reinterpret_cast<Setter>(dlsym(x11, "XSetErrorHandler"))) set(onXError);
  return x11;
}

// The picture at the monitor's aspect: 720 x 350 shown as 720 x 540.
constexpr int kAspectW = 4, kAspectH = 3;
constexpr int kBaseW = 720, kBaseH = 540;

std::string charKey(char32_t u) {
  if (u >= 32 && u < 127) return std::string(1, static_cast<char>(u));
  if (u < 128) return {};
  const int code = unicodeToCp437(u);
  if (code < 128) return {};  // glyphs of the control codes type nothing
  return std::string(1, static_cast<char>(code));
}

}  // namespace

std::string windowKeyText(int sym, int mod) {
  const bool numLock = (mod & KMOD_NUM) != 0;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  if (sym >= SDLK_F1 && sym <= SDLK_F10) return extendedKey(scan::kF1 + (sym - SDLK_F1));
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER:
      return "\r";
    case SDLK_BACKSPACE:
      return "\b";
    case SDLK_TAB:
      return "\t";
    case SDLK_ESCAPE:
      return "\x1b";
    case SDLK_UP:
      return extendedKey(scan::kUp);
    case SDLK_DOWN:
      return extendedKey(scan::kDown);
    case SDLK_LEFT:
      return extendedKey(scan::kLeft);
    case SDLK_RIGHT:
      return extendedKey(scan::kRight);
    case SDLK_HOME:
      return extendedKey(scan::kHome);
    case SDLK_END:
      return extendedKey(scan::kEnd);
    case SDLK_PAGEUP:
      return extendedKey(scan::kPgUp);
    case SDLK_PAGEDOWN:
      return extendedKey(scan::kPgDn);
    case SDLK_INSERT:
      return extendedKey(scan::kIns);
    case SDLK_DELETE:
      return extendedKey(scan::kDel);
    default:
      break;
  }
  // The keypad with Num Lock off is the cursor block; with it on, its
  // digits come as text.
  if (!numLock) {
    switch (sym) {
      case SDLK_KP_8:
        return extendedKey(scan::kUp);
      case SDLK_KP_2:
        return extendedKey(scan::kDown);
      case SDLK_KP_4:
        return extendedKey(scan::kLeft);
      case SDLK_KP_6:
        return extendedKey(scan::kRight);
      case SDLK_KP_7:
        return extendedKey(scan::kHome);
      case SDLK_KP_1:
        return extendedKey(scan::kEnd);
      case SDLK_KP_9:
        return extendedKey(scan::kPgUp);
      case SDLK_KP_3:
        return extendedKey(scan::kPgDn);
      case SDLK_KP_0:
        return extendedKey(scan::kIns);
      case SDLK_KP_PERIOD:
        return extendedKey(scan::kDel);
      default:
        break;
    }
  }
  // Ctrl with a letter is its control code (Ctrl-A is 1); no text comes.
  if (ctrl && !(mod & KMOD_ALT) && sym >= SDLK_a && sym <= SDLK_z)
    return std::string(1, static_cast<char>(sym - SDLK_a + 1));
  return {};
}

std::vector<std::string> textInputKeys(const std::string& utf8) {
  std::vector<std::string> keys;
  for (char32_t u : decodeUtf8(utf8)) {
    std::string k = charKey(u);
    if (!k.empty()) keys.push_back(std::move(k));
  }
  return keys;
}

std::vector<std::string> pasteKeys(const std::string& utf8) {
  std::vector<std::string> keys;
  const std::vector<char32_t> text = decodeUtf8(utf8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t u = text[i];
    if (u == '\r' || u == '\n') {
      if (u == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      keys.emplace_back("\r");
    } else if (u == '\t') {
      keys.emplace_back("\t");
    } else if (std::string k = charKey(u); !k.empty()) {
      keys.push_back(std::move(k));
    }
  }
  return keys;
}

Placement placePicture(int windowW, int windowH, int pictureW, int pictureH, bool integerScaling) {
  Placement p;
  if (integerScaling) {
    // Whole device pixels for every picture pixel, wider than high by the
    // monitor's ratio as near as whole numbers go (2 x 3 for 720 x 350):
    // the largest that fits.
    const double ratio =
        (static_cast<double>(kAspectH) * pictureW) / (static_cast<double>(kAspectW) * pictureH);
    for (int kx = std::max(1, windowW / pictureW); kx >= 1; --kx) {
      const int ky = std::max(1, static_cast<int>(std::lround(kx * ratio)));
      if (kx * pictureW <= windowW && ky * pictureH <= windowH) {
        p.kx = kx;
        p.ky = ky;
        break;
      }
    }
    p.w = p.kx * pictureW;
    p.h = p.ky * pictureH;
  } else {
    // Two or more whole window rows for each of the picture's lines, so a
    // one-pixel line stays one crisp line: the largest such height at 4:3
    // that fits; the letterbox takes the rest. A window lower than twice
    // the picture fills at 4:3 as it is (one row a line would shrink the
    // 720 columns to 466).
    int lines = windowH / pictureH;
    while (lines > 0 && lines * pictureH * kAspectW / kAspectH > windowW) --lines;
    if (lines >= 2) {
      p.h = lines * pictureH;
      p.w = p.h * kAspectW / kAspectH;
    } else {
      p.w = std::min(windowW, windowH * kAspectW / kAspectH);
      p.h = std::min(windowH, p.w * kAspectH / kAspectW);
    }
    // Drawn nearest to the whole multiple at or above the size shown, then
    // down to it: an edge between two picture pixels blends in one window
    // pixel at most.
    p.kx = std::max(1, (p.w + pictureW - 1) / pictureW);
    p.ky = std::max(1, (p.h + pictureH - 1) / pictureH);
  }
  p.x = (windowW - p.w) / 2;
  p.y = (windowH - p.h) / 2;
  return p;
}

WindowSize defaultWindowSize(int usableW, int usableH, int pictureH) {
  // Room for the title bar and the frame, which the usable area still holds.
  constexpr int kFrame = 48;
  int lines = (usableH - kFrame) / pictureH;
  while (lines > 0 && lines * pictureH * kAspectW / kAspectH > usableW) --lines;
  if (lines < 2) return {kBaseW, kBaseH};
  return {lines * pictureH * kAspectW / kAspectH, lines * pictureH};
}

bool cellAtPoint(const Placement& p, int pictureW, int pictureH, int cellW, int cellH, int x, int y,
                 bool clamp, int& row, int& col) {
  if (p.w <= 0 || p.h <= 0 || cellW <= 0 || cellH <= 0) return false;
  const bool inside = x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
  if (!inside && !clamp) return false;
  // The picture's pixel under the point, then its cell.
  const long px = std::clamp<long>((static_cast<long>(x) - p.x) * pictureW / p.w, 0, pictureW - 1);
  const long py = std::clamp<long>((static_cast<long>(y) - p.y) * pictureH / p.h, 0, pictureH - 1);
  row = std::clamp(static_cast<int>(py / cellH) + 1, 1, kRows);
  col = std::clamp(static_cast<int>(px / cellW) + 1, 1, kCols);
  return true;
}

namespace {

// SDL tries Wayland before X11 and falls back to its offscreen driver. Only
// the desktops the environment names are tried (which also spares the
// Wayland library's complaint on standard error where there is none); an
// SDL_VIDEODRIVER of the user's own is taken as it is.
bool userChoseDriver() {
  const char* d = std::getenv("SDL_VIDEODRIVER");
  return d != nullptr && *d != '\0';
}

void chooseVideoDrivers() {
  if (userChoseDriver()) return;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  std::string drivers;
  if (wayland && *wayland) drivers = "wayland";
  if (x11 && *x11) drivers += drivers.empty() ? "x11" : ",x11";
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.empty() ? "x11" : drivers.c_str());
}

bool desktopDriver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr &&
         (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}

// Whether a window manager runs on the window's X display (one that
// follows the desktop's conventions says so on the root window). SDL's
// desktop full screen is a request to it; without one, nothing would
// change but SDL's idea of the window's size. True off X11.
bool windowManagerRuns(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return true;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int r = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                   XA_WINDOW, &type, &format, &count, &after, &data);
  const bool found = r == Success && type == XA_WINDOW && count == 1 && data != nullptr;
  if (data) XFree(data);
  return found;
}

}  // namespace

bool windowDisplayAvailable() {
  // Neither a desktop named nor a driver chosen: SDL would try X11 without
  // a display and fail, so a run in a terminal does not load it to learn so.
  auto named = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  if (!userChoseDriver() && !named("WAYLAND_DISPLAY") && !named("DISPLAY")) return false;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  chooseVideoDrivers();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  // A desktop's display; not the offscreen and dummy drivers, nor the
  // console's frame buffer, which a window would take over whole.
  const bool real =
      driver != nullptr && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return real;
}

struct WindowHost::Sdl {
  SDL_Window* window = nullptr;
  bool ownFullScreen = false;      // no window manager: the window itself covers the display
  SDL_Rect windowed{};             // where the window was before it did
  SDL_Surface* scratch = nullptr;  // 32-bit pixels where the window's surface has others
  std::unique_ptr<SharpScaler> scaler;
  Placement placed;
  bool padsOn = false;  // the game controller subsystem is up
  std::vector<SDL_GameController*> pads;
  // libX11, held from before SDL opens the display until it has closed it
  // (the error handler set there stays with the loaded library).
  std::unique_ptr<void, int (*)(void*)> x11{nullptr, dlclose};
};

WindowHost::WindowHost(WindowConfig config, Font font)
    : config_(std::move(config)), picture_(std::move(font)), sdl_(std::make_unique<Sdl>()) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  chooseVideoDrivers();
  sdl_->x11.reset(dropLateWindowErrors());
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    throw std::runtime_error(std::string("no window: ") + SDL_GetError());
  if (!userChoseDriver() && !desktopDriver()) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw std::runtime_error("no window: no desktop display (DISPLAY or WAYLAND_DISPLAY)");
  }
  // On X11 the window's pixels go to the display as they are (shared
  // memory), only the rectangles that changed; not through a texture of the
  // whole window that SDL would otherwise draw with OpenGL at every update.
  // (Wayland has no such way in SDL: there the texture it is.)
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    catchDisplayLoss();
  }
  int windowW = kBaseW * config_.scale, windowH = kBaseH * config_.scale;
  if (config_.scale <= 0) {
    SDL_Rect usable{0, 0, kBaseW, kBaseH};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, kBaseW, kBaseH};
    const WindowSize size = defaultWindowSize(usable.w, usable.h, pictureHeight(picture_.font()));
    windowW = size.w;
    windowH = size.h;
  }
  if (config_.scale <= 0 && config_.width > 0 && config_.height > 0) {
    // The size the window had last time, within the desktop.
    SDL_Rect usable{0, 0, kBaseW, kBaseH};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 1 << 14, 1 << 14};
    windowW = std::clamp(config_.width, kBaseW / 4, std::max(kBaseW / 4, usable.w));
    windowH = std::clamp(config_.height, kBaseH / 4, std::max(kBaseH / 4, usable.h));
  }
  windowedW_ = windowW;
  windowedH_ = windowH;
  // Full screen is asked for once the window is there (setFullscreen).
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  sdl_->window = SDL_CreateWindow(config_.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, windowW, windowH, flags);
  if (sdl_->window == nullptr) {
    const std::string why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw std::runtime_error("the window did not open: " + why);
  }
  if (config_.fullscreen) setFullscreen(true);
  SDL_SetWindowMinimumSize(sdl_->window, kBaseW / 4, kBaseH / 4);
  // The window's own surface, written by the host: a frame that changes a
  // few cells sends only those to the display.
  if (SDL_GetWindowSurface(sdl_->window) == nullptr) {
    const std::string why = SDL_GetError();
    SDL_DestroyWindow(sdl_->window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw std::runtime_error("the window cannot be drawn: " + why);
  }

  // The window's icon: the face in the sidebar's colours.
  {
    Image icon = makeIcon(picture_.font());
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon.rgb.data(), icon.width, icon.height,
                                                        24, icon.width * 3, SDL_PIXELFORMAT_RGB24);
    if (s) {
      SDL_SetWindowIcon(sdl_->window, s);
      SDL_FreeSurface(s);
    }
  }

  if (!config_.benchLog.empty()) {
    benchLog_ = std::fopen(config_.benchLog.c_str(), "w");
    if (benchLog_ == nullptr) {
      SDL_DestroyWindow(sdl_->window);
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      throw std::invalid_argument("cannot write the bench log " + config_.benchLog);
    }
  }
  beginExitWatch(config_.keepsWork);  // the editor never dies mid-rescue
  if (config_.handleSignals) installExitSignals();
  // Game controllers: those plugged in come as "added" events at the
  // first look, as do those plugged in later. Without the subsystem the
  // game goes on with the keyboard alone.
  if (config_.gamepad) sdl_->padsOn = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  SDL_StartTextInput();
  active_ = true;
  // A black window until the first picture.
  if (SDL_Surface* surface = SDL_GetWindowSurface(sdl_->window)) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(sdl_->window);
  }
  logLine("open");
}

WindowHost::~WindowHost() { shutdown(false); }

void WindowHost::logLine(const char* what) {
  if (benchLog_ == nullptr) return;
  std::fprintf(benchLog_, "%.6f %s\n", monotonicSeconds(), what);
  std::fflush(benchLog_);
}

// ---------------------------------------------------------------- time

double WindowHost::now() {
  checkQuit();
  return monotonicSeconds();
}

double WindowHost::timeOfDay() {
  checkQuit();
  return localTimeOfDay();
}

void WindowHost::checkQuit() {
  if (!active_) return;
  if (const int sig = pendingExitSignal(); sig != 0) throw ProgramExit{128 + sig};
  // Closing the window ends the game as its exit screen does.
  if (quit_) throw ProgramExit{0};
}

// ---------------------------------------------------------------- events

void WindowHost::handleEvent(const void* p) {
  const SDL_Event& ev = *static_cast<const SDL_Event*>(p);
  switch (ev.type) {
    case SDL_QUIT:
      requestClose();
      break;
    case SDL_WINDOWEVENT:
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          if ((SDL_GetWindowFlags(sdl_->window) & SDL_WINDOW_FULLSCREEN) == 0 &&
              !sdl_->ownFullScreen && ev.window.data1 > 0 && ev.window.data2 > 0) {
            windowedW_ = ev.window.data1;
            windowedH_ = ev.window.data2;
          }
          windowDirty_ = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
          windowDirty_ = true;
          break;
        case SDL_WINDOWEVENT_CLOSE:
          requestClose();
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      windowDirty_ = true;
      picture_.redrawAll();
      break;
    case SDL_KEYDOWN:
      handleKeyDown(ev.key.keysym.sym, ev.key.keysym.scancode, ev.key.keysym.mod);
      break;
    case SDL_CONTROLLERDEVICEADDED:
      openPad(ev.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      for (auto it = sdl_->pads.begin(); it != sdl_->pads.end(); ++it)
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) == ev.cdevice.which) {
          SDL_GameControllerClose(*it);
          sdl_->pads.erase(it);
          pad_.releaseAll();
          break;
        }
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      for (const PadMapping& m : kPadMap)
        if (SDL_GameControllerGetButtonFromString(m.sdlName) == ev.cbutton.button) {
          std::vector<std::string> keys;
          pad_.button(m.button, ev.type == SDL_CONTROLLERBUTTONDOWN, monotonicSeconds(), keys);
          padKeys(keys);
        }
      break;
    case SDL_CONTROLLERAXISMOTION:
      if (ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX ||
          ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
        for (SDL_GameController* c : sdl_->pads)
          if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == ev.caxis.which) {
            std::vector<std::string> keys;
            pad_.stick(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX),
                       SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY), monotonicSeconds(),
                       keys);
            padKeys(keys);
          }
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      handleMouse(ev.type == SDL_MOUSEBUTTONDOWN ? HostMouse::kPress : HostMouse::kRelease,
                  ev.button.button, ev.button.x, ev.button.y);
      break;
    case SDL_MOUSEMOTION:
      // Moves count while a button is held, as the terminal reports them.
      if (const Uint32 held = ev.motion.state; held != 0)
        handleMouse(HostMouse::kMove,
                    (held & SDL_BUTTON_LMASK)   ? 1
                    : (held & SDL_BUTTON_RMASK) ? 3
                    : (held & SDL_BUTTON_MMASK) ? 2
                                                : 0,
                    ev.motion.x, ev.motion.y);
      break;
    case SDL_TEXTINPUT:
      if (skipText_) {  // the text of a key bound to another
        skipText_ = false;
        break;
      }
      for (std::string& k : textInputKeys(ev.text.text)) typeKey(std::move(k));
      break;
    default:
      break;
  }
}

void WindowHost::requestClose() {
  if (closeAsRequest_)
    closeRequested_ = true;
  else
    quit_ = true;
  newInput_ = true;
}

void WindowHost::setCloseAsRequest(bool on) {
  closeAsRequest_ = on;
  if (on && quit_) {
    quit_ = false;
    closeRequested_ = true;
  }
}

bool WindowHost::takeCloseRequest() {
  const bool r = closeRequested_;
  closeRequested_ = false;
  return r;
}

void WindowHost::handleMouse(HostMouse::Kind kind, int button, int x, int y) {
  if (!config_.mouse || picture_.image().rgb.empty()) return;
  SDL_Surface* surface = SDL_GetWindowSurface(sdl_->window);
  if (surface == nullptr) return;
  // The event's point is in the window's units, the picture in its pixels
  // (more of them on a high-density display).
  int ww = 0, wh = 0;
  SDL_GetWindowSize(sdl_->window, &ww, &wh);
  if (ww > 0 && wh > 0) {
    x = static_cast<int>(static_cast<long>(x) * surface->w / ww);
    y = static_cast<int>(static_cast<long>(y) * surface->h / wh);
  }
  const Placement p = placePicture(surface->w, surface->h, picture_.image().width,
                                   picture_.image().height, config_.integerScaling);
  int row = 0, col = 0;
  if (!cellAtPoint(p, picture_.image().width, picture_.image().height, cellWidth(picture_.font()),
                   picture_.font().height, x, y, kind != HostMouse::kPress, row, col))
    return;  // a press on the bars around the picture
  if (kind == HostMouse::kMove && row == mouseRow_ && col == mouseCol_) return;
  if (button < 1 || button > 3) return;  // the side buttons
  mouseRow_ = row;
  mouseCol_ = col;
  // The events wait for the program; a run that never takes them (a game)
  // keeps only the last few thousand.
  if (mouse_.size() >= 4096) mouse_.erase(mouse_.begin(), mouse_.begin() + 1024);
  HostMouse m;
  m.kind = kind;
  m.button = button;
  m.row = row;
  m.col = col;
  mouse_.push_back(m);
  newInput_ = true;
}

std::vector<HostMouse> WindowHost::takeMouse() {
  std::vector<HostMouse> out;
  out.swap(mouse_);
  return out;
}

void WindowHost::handleKeyDown(int sym, int scancode, int mod) {
  const bool alt = (mod & KMOD_ALT) != 0, ctrl = (mod & KMOD_CTRL) != 0,
             shift = (mod & KMOD_SHIFT) != 0;
  skipText_ = false;
  // A bound key types its PC key in place of its own (and of its text).
  if (!alt && !ctrl)
    if (const std::string* bound = config_.bindings.forScancode(scancode)) {
      skipText_ = true;
      typeKey(*bound);
      return;
    }
  if (sym == SDLK_F11 || (alt && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER))) {
    toggleFullscreen();
    return;
  }
  if (sym == SDLK_F12) {
    screenshot();
    return;
  }
  // A paste at a prompt; elsewhere these are the keys they are.
  if (picture_.display().cursorVisible &&
      ((shift && sym == SDLK_INSERT) || (ctrl && sym == SDLK_v))) {
    pasteClipboard();
    return;
  }
  std::string k = windowKeyText(sym, mod);
  if (k.empty()) return;
  typeKey(std::move(k));
}

void WindowHost::typeKey(std::string key) {
  if (config_.volume && config_.volume->take(key)) {
    showTitleNotice(config_.volume->notice(), kVolumeNoticeSeconds);
    return;
  }
  typed_.push_back(std::move(key));
  newInput_ = true;
  logLine("key");
}

void WindowHost::padKeys(const std::vector<std::string>& keys) {
  for (const std::string& k : keys) typeKey(k);
}

void WindowHost::openPad(int deviceIndex) {
  SDL_GameController* c = SDL_GameControllerOpen(deviceIndex);
  if (c == nullptr) return;
  const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
  for (SDL_GameController* open : sdl_->pads)
    if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(open)) == id) {
      SDL_GameControllerClose(c);  // already open (plugged in before the first look)
      return;
    }
  sdl_->pads.push_back(c);
}

void WindowHost::windowedSize(int& w, int& h) const {
  w = windowedW_;
  h = windowedH_;
}

void WindowHost::checkTimers() {
  const double t = monotonicSeconds();
  updateTitle();
  std::vector<std::string> keys;
  pad_.tick(t, keys);
  padKeys(keys);
}

void WindowHost::pasteClipboard() {
  if (SDL_HasClipboardText() != SDL_TRUE) return;
  char* text = SDL_GetClipboardText();
  if (text == nullptr) return;
  for (std::string& k : pasteKeys(text)) paste_.push_back(std::move(k));
  SDL_free(text);
  newInput_ = true;
}

void WindowHost::toggleFullscreen() {
  // From what the window is, which the window manager may have changed.
  const bool now =
      sdl_->ownFullScreen || (SDL_GetWindowFlags(sdl_->window) & SDL_WINDOW_FULLSCREEN) != 0;
  setFullscreen(!now);
}

void WindowHost::setFullscreen(bool on) {
  if (on && !windowManagerRuns(sdl_->window)) {
    // Nobody to ask: the window is moved and sized over the whole display
    // itself (there is no frame to hide), and put back the same way.
    if (!sdl_->ownFullScreen) {
      SDL_GetWindowPosition(sdl_->window, &sdl_->windowed.x, &sdl_->windowed.y);
      SDL_GetWindowSize(sdl_->window, &sdl_->windowed.w, &sdl_->windowed.h);
    }
    SDL_Rect bounds{0, 0, 0, 0};
    const int index = std::max(0, SDL_GetWindowDisplayIndex(sdl_->window));
    if (SDL_GetDisplayBounds(index, &bounds) == 0) {
      SDL_SetWindowPosition(sdl_->window, bounds.x, bounds.y);
      SDL_SetWindowSize(sdl_->window, bounds.w, bounds.h);
      sdl_->ownFullScreen = true;
    }
  } else if (!on && sdl_->ownFullScreen) {
    SDL_SetWindowSize(sdl_->window, sdl_->windowed.w, sdl_->windowed.h);
    SDL_SetWindowPosition(sdl_->window, sdl_->windowed.x, sdl_->windowed.y);
    sdl_->ownFullScreen = false;
  } else {
    SDL_SetWindowFullscreen(sdl_->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  fullscreen_ = on;
  // The pointer hides over a full screen.
  SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
  windowDirty_ = true;
  logLine(fullscreen_ ? "fullscreen 1" : "fullscreen 0");
}

std::filesystem::path screenshotFolder() {
  // GLib reads user-dirs.dirs as the desktop writes it; no entry there
  // means the usual ~/Pictures.
  g_reload_user_special_dirs_cache();
  const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  const std::filesystem::path base = pictures != nullptr && *pictures != '\0'
                                         ? std::filesystem::path(pictures)
                                         : std::filesystem::path(g_get_home_dir()) / "Pictures";
  return base / "qor";
}

// A path as the player would type it: the home folder as "~".
static std::string homeShort(const std::filesystem::path& path) {
  const std::string p = path.string();
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return p;
  std::string h = home;
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  if (p.size() > h.size() && p.compare(0, h.size(), h) == 0 && p[h.size()] == '/')
    return "~" + p.substr(h.size());
  return p;
}

void WindowHost::screenshot() {
  // The picture as the player sees it (at 4:3, scaled as in the window),
  // or N times the picture itself with --screenshot-scale=N.
  Image shot;
  if (config_.screenshotScale > 0) {
    shot = config_.screenshotScale > 1 ? scaleImage(picture_.image(), config_.screenshotScale)
                                       : picture_.image();
  } else {
    Placement p = sdl_->placed;
    if (!sdl_->scaler)
      p = placePicture(kBaseW, kBaseH, picture_.image().width, picture_.image().height, false);
    const SharpScaler scaler(picture_.image().width, picture_.image().height, p.w, p.h, p.kx, p.ky);
    std::vector<uint32_t> pixels(static_cast<size_t>(p.w) * static_cast<size_t>(p.h));
    scaler.draw(picture_.image(), 0, 0, p.w, p.h, pixels.data(), p.w, 16, 8, 0);
    shot.width = p.w;
    shot.height = p.h;
    shot.rgb.resize(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
      shot.rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
      shot.rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
      shot.rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
    }
  }
  const time_t t = time(nullptr);
  struct tm local;
  localtime_r(&t, &local);
  char name[64];
  std::strftime(name, sizeof name, "qor-%Y%m%d-%H%M%S", &local);
  const std::filesystem::path folder = config_.screenshotFolder.empty()
                                           ? screenshotFolder()
                                           : std::filesystem::path(config_.screenshotFolder);
  std::string error;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::filesystem::path path = folder / (std::string(name) + ".png");
  for (int n = 2; std::filesystem::exists(path) && n < 100; ++n)
    path = folder / (std::string(name) + "-" + std::to_string(n) + ".png");
  if (ec) {
    error = "cannot make the folder " + folder.string() + ": " + ec.message();
  } else if (!writePng(path.string(), shot, error)) {
    error = error.empty() ? "cannot write " + path.string() : error;
  }
  if (error.empty()) {
    showTitleNotice("screenshot " + homeShort(path), 3.0);
    logLine(("screenshot " + path.string()).c_str());
  } else {
    showTitleNotice("no screenshot: " + error, 2.0);
    std::fprintf(stderr, "qor: %s\n", error.c_str());
    logLine("screenshot failed");
  }
}

void WindowHost::showTitleNotice(const std::string& text, double seconds) {
  if (!active_) return;
  notice_.show(text, monotonicSeconds(), seconds);
  const std::string title = notice_.titleAt(config_.title, monotonicSeconds());
  SDL_SetWindowTitle(sdl_->window, title.c_str());
  logLine(("title " + title).c_str());
}

void WindowHost::noticeWhenKnown(std::function<std::optional<std::string>()> ask, double seconds) {
  pendingNotice_ = std::move(ask);
  pendingSeconds_ = seconds;
}

void WindowHost::updateTitle() {
  if (pendingNotice_) {
    if (const std::optional<std::string> text = pendingNotice_()) {
      pendingNotice_ = nullptr;
      if (!text->empty()) showTitleNotice(*text, pendingSeconds_);
    }
  }
  if (notice_.expire(monotonicSeconds())) {
    SDL_SetWindowTitle(sdl_->window, config_.title.c_str());
    logLine(("title " + config_.title).c_str());
  }
}

void WindowHost::pumpInput(KeyBuffer& keys) {
  checkQuit();
  picture_.endShake();
  if (!active_) return;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) handleEvent(&ev);
  checkTimers();
  checkQuit();
  // Typed keys go into the buffer, which drops what does not fit, as on a
  // PC; a paste waits for room instead.
  while (!typed_.empty()) {
    keys.push(std::move(typed_.front()));
    typed_.pop_front();
  }
  while (!paste_.empty() && keys.size() < keys.capacity()) {
    keys.push(std::move(paste_.front()));
    paste_.pop_front();
  }
  newInput_ = false;
  render("tick");
}

void WindowHost::waitUntil(double deadline) {
  checkQuit();
  picture_.endShake();
  if (!active_) return;
  for (;;) {
    render("idle");
    if (newInput_) return;  // keys are waiting
    const double t = monotonicSeconds();
    if (t >= deadline) return;
    double wakeAt = deadline;
    wakeAt = std::min(wakeAt, picture_.nextChange(t));
    if (const auto repeat = pad_.nextRepeat()) wakeAt = std::min(wakeAt, *repeat);
    wakeAt = std::min(wakeAt, notice_.endsAt() + 1e-4);
    // A notice not known yet (whether a sound device opened) is asked
    // about ten times a second until it is.
    if (pendingNotice_) wakeAt = std::min(wakeAt, t + 0.1);
    SDL_Event ev;
    // No deadline (the game waits for a key alone): no timeout either
    // (-1 waits for an event alone).
    const int ms = std::isinf(wakeAt) ? -1 : std::max(1, waitMilliseconds(wakeAt - t));
    if (SDL_WaitEventTimeout(&ev, ms)) {
      handleEvent(&ev);
      while (SDL_PollEvent(&ev)) handleEvent(&ev);
    }
    checkTimers();
    checkQuit();
  }
}

// ---------------------------------------------------------------- screen

void WindowHost::present(const TextScreen& screen, const DisplayState& display) {
  picture_.present(screen, display);
  render("screen");
}

bool WindowHost::copyToClipboard(const std::string& text) {
  return SDL_SetClipboardText(text.c_str()) == 0;
}

void WindowHost::setCursorFrame(bool on) { picture_.setCursorFrame(on); }
void WindowHost::setBoardEdge(bool on) { picture_.setBoardEdge(on); }

void WindowHost::render(const char* reason) {
  if (!active_) return;
  updateTitle();
  // In full screen the title is not seen: its notice stands in the picture.
  const double t = monotonicSeconds();
  picture_.setNotice(fullscreen_ && notice_.active(t) ? notice_.text() : std::string());
  // Everything again when the window must be drawn again, else what changed.
  const Picture::Change change = picture_.update(t, windowDirty_);
  if (!change.any) return;
  windowDirty_ = false;
  draw(change);
  logLine(change.newPage ? "frame screen" : (std::string("frame ") + reason).c_str());
}

void WindowHost::draw(const Picture::Change& change) {
  const Image& image = picture_.image();
  bool full = change.full;
  SDL_Surface* surface = SDL_GetWindowSurface(sdl_->window);
  if (surface == nullptr) return;
  const Placement p =
      placePicture(surface->w, surface->h, image.width, image.height, config_.integerScaling);
  if (!sdl_->scaler || p.w != sdl_->placed.w || p.h != sdl_->placed.h || p.x != sdl_->placed.x ||
      p.y != sdl_->placed.y || p.kx != sdl_->placed.kx || p.ky != sdl_->placed.ky) {
    sdl_->scaler = std::make_unique<SharpScaler>(image.width, image.height, p.w, p.h, p.kx, p.ky);
    sdl_->placed = p;
    full = true;
  }
  // Pixels of 32 bits with the colours at whole bytes are written in place;
  // others go through a surface of such pixels.
  const SDL_PixelFormat* f = surface->format;
  const bool direct = f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0;
  SDL_Surface* target = surface;
  if (!direct) {
    if (sdl_->scratch == nullptr || sdl_->scratch->w != surface->w ||
        sdl_->scratch->h != surface->h) {
      if (sdl_->scratch) SDL_FreeSurface(sdl_->scratch);
      sdl_->scratch =
          SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888);
      if (sdl_->scratch == nullptr) return;
    }
    target = sdl_->scratch;
  }
  const int rShift = target->format->Rshift, gShift = target->format->Gshift,
            bShift = target->format->Bshift;
  std::vector<SDL_Rect> rects;
  if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
  auto* pixels = static_cast<uint32_t*>(target->pixels);
  const int pitch = target->pitch / 4;
  uint32_t* origin = pixels + static_cast<ptrdiff_t>(p.y) * pitch + p.x;
  if (full) {
    for (int y = 0; y < target->h; ++y)  // the bars black
      std::fill(pixels + static_cast<ptrdiff_t>(y) * pitch,
                pixels + static_cast<ptrdiff_t>(y) * pitch + target->w, 0u);
    sdl_->scaler->draw(image, 0, 0, p.w, p.h, origin, pitch, rShift, gShift, bShift);
    rects.push_back(SDL_Rect{0, 0, target->w, target->h});
  } else {
    const int cw = cellWidth(picture_.font()), ch = picture_.font().height;
    for (int r = 0; r < kRows; ++r) {
      int c0 = kCols, c1 = -1;
      for (int c = 0; c < kCols; ++c)
        if (change.cells[static_cast<size_t>(r)][static_cast<size_t>(c)]) {
          c0 = std::min(c0, c);
          c1 = c;
        }
      if (c1 < 0) continue;
      int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      sdl_->scaler->reach(c0 * cw, r * ch, (c1 + 1) * cw, (r + 1) * ch, x0, y0, x1, y1);
      sdl_->scaler->draw(image, x0, y0, x1, y1, origin, pitch, rShift, gShift, bShift);
      rects.push_back(SDL_Rect{p.x + x0, p.y + y0, x1 - x0, y1 - y0});
    }
  }
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (!direct)
    for (SDL_Rect rect : rects) {
      SDL_Rect to = rect;
      SDL_BlitSurface(target, &rect, surface, &to);
    }
  SDL_UpdateWindowSurfaceRects(sdl_->window, rects.data(), static_cast<int>(rects.size()));
}

// ---------------------------------------------------------------- the shake

void WindowHost::crtWrite(int reg, int value) {
  if (!active_) return;
  if (picture_.crtWrite(reg, value, monotonicSeconds)) render("shake");
}

// ---------------------------------------------------------------- the end

void WindowHost::holdLastPicture() {
  // The last picture (the exit text) stays until the player is done with
  // it: a key, a click, a controller's button or closing the window; a
  // signal ends it too.
  if (!active_ || quit_ || closeRequested_) return;
  logLine("hold");
  for (;;) {
    if (exitSignalArrived()) return;
    render("idle");
    SDL_Event ev;
    if (!SDL_WaitEventTimeout(&ev, 100)) continue;
    switch (ev.type) {
      case SDL_KEYDOWN: {
        const SDL_Keycode k = ev.key.keysym.sym;
        const bool modifier = k == SDLK_LSHIFT || k == SDLK_RSHIFT || k == SDLK_LCTRL ||
                              k == SDLK_RCTRL || k == SDLK_LALT || k == SDLK_RALT ||
                              k == SDLK_LGUI || k == SDLK_RGUI || k == SDLK_MODE;
        if (!modifier && ev.key.repeat == 0) return;
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_QUIT:
        return;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) return;
        handleEvent(&ev);  // drawn again when shown or resized
        break;
      default:
        break;
    }
  }
}

void WindowHost::shutdown(bool keepScreen) {
  if (!active_) return;
  active_ = false;
  // The window goes; the last picture's text (the exit text, an error
  // report) stays in the terminal the game was started from, as a DOS
  // program's last screen stayed.
  if (keepScreen && picture_.havePage() && isatty(STDOUT_FILENO)) {
    std::vector<std::string> lines;
    for (const auto& row : picture_.page()) {
      std::string text;
      size_t end = 0;
      for (const Cell& c : row) {
        text += cp437ToUtf8(c.ch == 0 || c.ch == 255 ? 32 : c.ch);
        if (c.ch != 0 && c.ch != 32 && c.ch != 255) end = text.size();
      }
      lines.push_back(text.substr(0, end));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
  }
  SDL_StopTextInput();
  for (SDL_GameController* c : sdl_->pads) SDL_GameControllerClose(c);
  sdl_->pads.clear();
  if (sdl_->padsOn) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  if (sdl_->scratch) SDL_FreeSurface(sdl_->scratch);
  sdl_->scaler.reset();
  SDL_DestroyWindow(sdl_->window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (config_.handleSignals) restoreExitSignals();
  if (benchLog_) std::fclose(benchLog_);
  benchLog_ = nullptr;
}

}  // namespace qor
