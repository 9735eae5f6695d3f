#include "frontend/audio/sound_device.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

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
  X(SDL_LockAudioDevice)     \
  X(SDL_UnlockAudioDevice)   \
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

// SDL's device pulls through the callback. While the source rests, a
// thread of ours holds the device's lock, so SDL's audio thread (which
// keeps running, and writing silence, while a device is only paused) waits
// on it without a single wake-up; the sound server, given nothing, plays
// silence. The first sound wakes the holder, which lets go at once: the
// callback runs on its next period (10 ms) with the new sound from its
// first sample, out of silence, so there is no click.
class SdlOutput : public AudioOutput {
 public:
  SdlOutput(const SdlLibrary& sdl, AudioSource& source, std::string what)
      : sdl_(sdl), source_(source), what_(std::move(what)) {}
  ~SdlOutput() override {
    std::string ignored;
    finish(ignored);
  }
  // Starts the device (opened paused, with pull() and this output as its
  // user data) and the holder.
  void start(SDL_AudioDeviceID device) {
    device_ = device;
    source_.setWakeup([this] {
      std::lock_guard<std::mutex> hold(mutex_);
      woken_ = true;
      wake_.notify_all();
    });
    holder_ = std::thread([this] { holdWhileResting(); });
    // Nothing has sounded yet: a source at rest rests from the first pull.
    quiet_ = kRestAfterFrames - 1;
    sdl_.SDL_PauseAudioDevice(device_, 0);
  }
  std::string description() const override { return what_; }
  bool finish(std::string&) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (holder_.joinable()) holder_.join();
    if (device_ != 0) {
      source_.setWakeup(nullptr);
      sdl_.SDL_CloseAudioDevice(device_);
      sdl_.SDL_QuitSubSystem(SDL_INIT_AUDIO);
      device_ = 0;
    }
    return true;
  }
  static void SDLCALL pull(void* user, Uint8* stream, int bytes) {
    auto* self = static_cast<SdlOutput*>(user);
    const int frames = bytes / static_cast<int>(sizeof(float));
    self->source_.render(reinterpret_cast<float*>(stream), frames);
    if (!self->source_.resting()) {
      self->quiet_ = 0;
    } else if (self->quiet_ < kRestAfterFrames) {
      self->quiet_ += frames;
      if (self->quiet_ >= kRestAfterFrames) {
        std::lock_guard<std::mutex> hold(self->mutex_);
        self->restWanted_ = true;
        self->wake_.notify_all();
      }
    }
  }

 private:
  void holdWhileResting() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      wake_.wait(hold, [this] { return stop_ || restWanted_; });
      if (stop_) return;
      restWanted_ = false;
      woken_ = false;  // before the test below: a wake-up after it is kept
      hold.unlock();
      sdl_.SDL_LockAudioDevice(device_);  // once the callback under way has returned
      const bool resting = source_.resting();
      hold.lock();
      if (resting) wake_.wait(hold, [this] { return stop_ || woken_; });
      quiet_ = 0;  // the callback waits on the device's lock meanwhile
      hold.unlock();
      sdl_.SDL_UnlockAudioDevice(device_);
      hold.lock();
    }
  }

  const SdlLibrary& sdl_;
  AudioSource& source_;
  SDL_AudioDeviceID device_ = 0;
  std::string what_;
  int quiet_ = 0;  // frames rendered since the source was last seen sounding (the callback's)
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false, restWanted_ = false, woken_ = false;
  std::thread holder_;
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
  SDL_AudioSpec have{};
  const char* driver = sdl->SDL_GetCurrentAudioDriver();
  auto out = std::make_unique<SdlOutput>(
      *sdl, source, std::string("SDL device (") + (driver ? driver : "?") + ")");
  want.userdata = out.get();
  // No changes allowed: SDL converts to whatever the device wants, and the
  // callback always sees 480 mono float frames at 48 kHz.
  const SDL_AudioDeviceID device = sdl->SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    sdl->SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  out->start(device);
  return out;
}

}  // namespace qor
