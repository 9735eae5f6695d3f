#define QOR_SDL_VIDEO_TABLE
#include "frontend/host/window/sdl_video.h"

#include <dlfcn.h>

#include <type_traits>

namespace qor {

namespace {

// By the name Debian's libsdl2-2.0-0 installs, the one the program is built
// against (the same as the audio's: one library, loaded once).
constexpr const char* kSdl = "libSDL2-2.0.so.0";

// What a call gives when SDL is not there: nothing done, 0.
template <class F>
struct Refuse;
template <class R, class... A>
struct Refuse<R (*)(A...)> {
  static R SDLCALL call(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

struct Loaded {
  SdlVideo table;
  std::string error;
};

const Loaded& loaded() {
  static const Loaded l = [] {
    Loaded out;
    SdlVideo& t = out.table;
    void* handle = dlopen(kSdl, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      out.error = std::string(kSdl) + " could not be loaded" + (why ? std::string(": ") + why : "");
    } else {
#define QOR_FIND(name)                                               \
  t.name = reinterpret_cast<decltype(t.name)>(dlsym(handle, #name)); \
  if (!t.name && out.error.empty()) out.error = std::string(kSdl) + ": it has no " #name;
      QOR_SDL_VIDEO_FUNCTIONS(QOR_FIND)
#undef QOR_FIND
    }
    if (!out.error.empty()) {
#define QOR_REFUSE(name) t.name = &Refuse<decltype(t.name)>::call;
      QOR_SDL_VIDEO_FUNCTIONS(QOR_REFUSE)
#undef QOR_REFUSE
      t.SDL_InitSubSystem = [](Uint32) { return -1; };
      t.SDL_GetError = [] { return loaded().error.c_str(); };
    }
    return out;
  }();
  return l;
}

}  // namespace

const SdlVideo& sdlVideo() { return loaded().table; }

const std::string& sdlVideoError() { return loaded().error; }

}  // namespace qor
