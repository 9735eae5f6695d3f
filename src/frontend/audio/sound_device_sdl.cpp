#include "frontend/audio/sound_device.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "frontend/audio/shared_library.h"

namespace qor {

namespace {

// SDL (with its X11, Wayland and sound-server clients), loaded on the audio
// output's own thread, by the name Debian's package installs
// (libsdl2-2.0-0), the one the program is built against.
constexpr const char* kSdl = "libSDL2-2.0.so.0";

#define QOR_SDL_FUNCTIONS(X) \
  X(SDL_InitSubSystem)       \
  X(SDL_QuitSubSystem)       \
  X(SDL_OpenAudioDevice)     \
  X(SDL_CloseAudioDevice)    \
  X(SDL_PauseAudioDevice)    \
  X(SDL_GetCurrentAudioDriver)

// `name` is a function and a member name: it cannot stand in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define QOR_SOUND_FUNCTION(name) decltype(&::name) name = nullptr;
struct SdlLibrary {
  QOR_SDL_FUNCTIONS(QOR_SOUND_FUNCTION)
};
#undef QOR_SOUND_FUNCTION

// Loaded once per process (later calls give the same answer).
const SdlLibrary* sdlLibrary(std::string& error) {
  struct Loaded {
    SdlLibrary functions;
    bool ok = false;
    std::string error;
  };
  static const Loaded loaded = [] {
    Loaded l;
    void* handle = openSharedLibrary(kSdl, l.error);
    if (!handle) return l;
    SdlLibrary& s = l.functions;
    bool all = true;
#define QOR_FIND(name) all = findFunction(handle, #name, s.name, l.error) && all;
    QOR_SDL_FUNCTIONS(QOR_FIND)
#undef QOR_FIND
    if (!all) {
      l.error = std::string(kSdl) + ": " + l.error;
      return l;
    }
    l.ok = true;
    return l;
  }();
  if (!loaded.ok) error = loaded.error;
  return loaded.ok ? &loaded.functions : nullptr;
}

class SdlOutput : public AudioOutput {
 public:
  SdlOutput(const SdlLibrary& sdl, SDL_AudioDeviceID device, std::string what)
      : sdl_(sdl), device_(device), what_(std::move(what)) {
    sdl_.SDL_PauseAudioDevice(device_, 0);
  }
  ~SdlOutput() override {
    std::string ignored;
    finish(ignored);
  }
  std::string description() const override { return what_; }
  bool finish(std::string&) override {
    if (device_ != 0) {
      sdl_.SDL_CloseAudioDevice(device_);
      sdl_.SDL_QuitSubSystem(SDL_INIT_AUDIO);
      device_ = 0;
    }
    return true;
  }
  static void SDLCALL pull(void* user, Uint8* stream, int bytes) {
    static_cast<AudioSource*>(user)->render(reinterpret_cast<float*>(stream),
                                            bytes / static_cast<int>(sizeof(float)));
  }

 private:
  const SdlLibrary& sdl_;
  SDL_AudioDeviceID device_;
  std::string what_;
};

// The sound libraries report a missing card on standard error, which would
// land on the terminal's picture: keep it quiet while the device opens.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

std::unique_ptr<AudioOutput> openSoundDevice(AudioSource& source) {
  QuietStderr quiet;
  std::string why;
  const SdlLibrary* sdl = sdlLibrary(why);  // loaded here, on the output's thread
  if (!sdl || sdl->SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = kBufferFrames;
  want.callback = &SdlOutput::pull;
  want.userdata = &source;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device wants, and the
  // callback always sees 480 mono float frames at 48 kHz.
  const SDL_AudioDeviceID device = sdl->SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    sdl->SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  const char* driver = sdl->SDL_GetCurrentAudioDriver();
  return std::make_unique<SdlOutput>(*sdl, device,
                                     std::string("SDL device (") + (driver ? driver : "?") + ")");
}

}  // namespace qor
