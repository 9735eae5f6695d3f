// qor for the gamepad's tests: the game's own run with a pad of SDL's
// virtual joysticks round the window, driven by QOR_TEST_VIRTUAL_PAD. The
// steps are taken one each time the game waits with no key left: "attach"
// plugs it in, "a" .. "dpright" (SDL's button names) press a button and let
// it go, "stick-up" .. "stick-right" push the stick and let it go,
// "hold:B:S" holds either of those S seconds, "wait:S" lets S seconds pass
// first, and "close" closes the window. The shipped qor has none of this.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/host.h"
#include "console/keyboard.h"
#include "frontend/app/options.h"
#include "frontend/app/run.h"
#include "frontend/host/window/sdl_video.h"
#include "qor_version.h"

namespace {

class VirtualPadScript {
 public:
  explicit VirtualPadScript(const char* text) {
    std::string word;
    for (const char* p = text;; ++p) {
      if (*p == ' ' || *p == ',' || *p == '\0') {
        if (!word.empty()) steps_.push_back(word);
        word.clear();
        if (*p == '\0') break;
      } else {
        word += *p;
      }
    }
  }
  ~VirtualPadScript() {
    if (joystick_) SDL_JoystickClose(joystick_);
  }
  // Steps left, or one still held.
  bool busy() const { return held_ || next_ < steps_.size(); }
  // The game waits with an empty key buffer: the next step, when its time came.
  void step(double t) {
    if (held_ || next_ >= steps_.size() || t < notBefore_) return;
    std::string w = steps_[next_++];
    notBefore_ = t + 0.05;
    releaseAt_ = 0;
    if (w.rfind("hold:", 0) == 0 && w.rfind(':') > 4) {
      releaseAt_ = t + std::atof(w.c_str() + w.rfind(':') + 1);
      w = w.substr(5, w.rfind(':') - 5);
    }
    if (w.rfind("wait:", 0) == 0) {
      notBefore_ = t + std::atof(w.c_str() + 5);
    } else if (w == "close") {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    } else if (w == "attach") {
      SDL_VirtualJoystickDesc desc{};
      desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
      desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
      desc.naxes = SDL_CONTROLLER_AXIS_MAX;
      desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
      desc.name = "QOR test pad";
      const int index = SDL_JoystickAttachVirtualEx(&desc);
      if (index >= 0) joystick_ = SDL_JoystickOpen(index);
      if (!joystick_) std::fprintf(stderr, "qor: no virtual pad: %s\n", SDL_GetError());
    } else if (joystick_ && w.rfind("stick-", 0) == 0) {
      const std::string d = w.substr(6);
      axis_ = d == "left" || d == "right" ? SDL_CONTROLLER_AXIS_LEFTX : SDL_CONTROLLER_AXIS_LEFTY;
      SDL_JoystickSetVirtualAxis(joystick_, axis_, d == "left" || d == "up" ? -32768 : 32767);
      held_ = true;
    } else if (joystick_) {
      button_ = SDL_GameControllerGetButtonFromString(w.c_str());
      if (button_ == SDL_CONTROLLER_BUTTON_INVALID) return;
      SDL_JoystickSetVirtualButton(joystick_, button_, 1);
      held_ = true;
    }
  }
  // After the events were read: what was pressed is let go (a hold when
  // its time is up).
  void release(double t) {
    if (!held_ || t < releaseAt_) return;
    if (axis_ != SDL_CONTROLLER_AXIS_INVALID)
      SDL_JoystickSetVirtualAxis(joystick_, axis_, 0);
    else
      SDL_JoystickSetVirtualButton(joystick_, button_, 0);
    axis_ = SDL_CONTROLLER_AXIS_INVALID;
    button_ = SDL_CONTROLLER_BUTTON_INVALID;
    held_ = false;
  }

 private:
  std::vector<std::string> steps_;
  size_t next_ = 0;
  double notBefore_ = 0, releaseAt_ = 0;
  SDL_Joystick* joystick_ = nullptr;
  bool held_ = false;
  SDL_GameControllerAxis axis_ = SDL_CONTROLLER_AXIS_INVALID;
  SDL_GameControllerButton button_ = SDL_CONTROLLER_BUTTON_INVALID;
};

// Round the window: a step whenever the game waits with no key in the
// buffer, looking again every 20 ms while the script runs, and what was
// pressed let go once the window has read the events.
class PadLayer : public qor::HostLayer {
 public:
  PadLayer(qor::Host& window, const char* script) : HostLayer(window), pad_(script) {}
  void pumpInput(qor::KeyBuffer& keys) override {
    inner_.pumpInput(keys);
    keysWaiting_ = keys.size() > 0;
    pad_.release(inner_.now());
  }
  void waitUntil(double deadline) override {
    for (;;) {
      const double t = inner_.now();
      if (!pad_.busy()) return inner_.waitUntil(deadline);
      if (t >= deadline) return;
      if (!keysWaiting_) pad_.step(t);
      const double slice = std::min(deadline, t + 0.02);
      inner_.waitUntil(slice);
      pad_.release(inner_.now());
      if (inner_.now() < slice) return;  // a key came
    }
  }
  void shutdown(bool keepScreen) override { inner_.shutdown(keepScreen); }

 private:
  VirtualPadScript pad_;
  bool keysWaiting_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  qor::Options options;
  std::string error;
  if (!qor::loadOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "qor: %s\n", error.c_str());
    return 2;
  }
  options.programVersion = QOR_VERSION;
  const char* script = std::getenv("QOR_TEST_VIRTUAL_PAD");
  std::unique_ptr<PadLayer> layer;
  const auto around = [&](qor::Host& window) -> qor::Host& {
    layer = std::make_unique<PadLayer>(window, script ? script : "");
    return *layer;
  };
  return qor::runGame({.options = options, .around = around}).status;
}
