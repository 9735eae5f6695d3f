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

// SDL's device pulls through the callback, and it is open only while the
// source sounds: after a fifth of a second of rest the keeper (a thread of
// ours) closes it, so the sound server holds no stream of ours and sleeps
// too; the first sound after wakes the keeper, which opens it again within
// a few milliseconds. While music alone sounds the device pulls
// kMusicBufferFrames at a time (few wake-ups here and in the server); when
// an effect starts meanwhile, the keeper opens it again with 10 ms buffers
// (what the large buffer still held of the music is not heard), so the
// effect is as quick as out of silence.
class SdlOutput : public AudioOutput {
 public:
  SdlOutput(const SdlLibrary& sdl, AudioSource& source, std::string what)
      : sdl_(sdl), source_(source), what_(std::move(what)) {}
  ~SdlOutput() override {
    std::string ignored;
    finish(ignored);
  }
  // Opens the device once to see that there is one (false: none opens),
  // then leaves it to the keeper.
  bool start() {
    if (!open(false)) return false;
    source_.setWakeup([this] {
      std::lock_guard<std::mutex> hold(mutex_);
      woken_ = true;
      wake_.notify_all();
    });
    keeper_ = std::thread([this] { keep(); });
    return true;
  }
  std::string description() const override { return what_; }
  bool finish(std::string&) override {
    if (!keeper_.joinable()) return true;  // not started, or finished
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    keeper_.join();
    source_.setWakeup(nullptr);
    close();
    sdl_.SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return true;
  }
  static void SDLCALL pull(void* user, Uint8* stream, int bytes) {
    auto* self = static_cast<SdlOutput*>(user);
    const int frames = bytes / static_cast<int>(sizeof(float));
    self->source_.render(reinterpret_cast<float*>(stream), frames);
    if (self->watch_.pulled(self->source_, frames, self->large_)) self->tellKeeper();
  }

 private:
  void tellKeeper() {
    std::lock_guard<std::mutex> hold(mutex_);
    looked_ = true;
    wake_.notify_all();
  }

  // The device with 10 ms buffers, or large ones for music alone.
  bool open(bool large) {
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(large ? kMusicBufferFrames : kBufferFrames);
    want.callback = &SdlOutput::pull;
    want.userdata = this;
    SDL_AudioSpec have{};
    QuietStderr quiet;  // each opening may speak, as the first does
    // No changes allowed: SDL converts to whatever the device wants, and the
    // callback always sees mono float frames at 48 kHz.
    device_ = sdl_.SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return false;
    large_ = large;
    // The rest that closes it again counts from its first pull.
    watch_.reset();
    sdl_.SDL_PauseAudioDevice(device_, 0);
    return true;
  }
  void close() {
    if (device_ == 0) return;
    sdl_.SDL_CloseAudioDevice(device_);  // once the callback under way has returned
    device_ = 0;
  }

  // Closes the device when the source rests, opens it for the next sound,
  // and with small buffers when an effect joins the music.
  void keep() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      wake_.wait(hold, [this] { return stop_ || (device_ == 0 ? woken_ : looked_); });
      if (stop_) return;
      woken_ = looked_ = false;  // before the looks below: a later wake-up is kept
      hold.unlock();
      const bool resting = source_.resting(), musicAlone = source_.musicAlone();
      if (device_ != 0 && (resting || large_ != musicAlone)) close();
      if (device_ == 0 && !resting) open(musicAlone);
      hold.lock();
    }
  }

  const SdlLibrary& sdl_;
  AudioSource& source_;
  std::string what_;
  SDL_AudioDeviceID device_ = 0;  // the keeper's (0: closed)
  // The callback's, while the device is open (the keeper sets them before
  // it unpauses the device, which takes the lock the callback runs under).
  PullWatch watch_;
  bool large_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool woken_ = false;   // the source has something to play
  bool looked_ = false;  // the callback asks for a look: rest, or an effect
  std::thread keeper_;
};

}  // namespace

std::unique_ptr<AudioOutput> openSdlDevice(AudioSource& source) {
  QuietStderr quiet;
  std::string why;
  const SdlLibrary* sdl = sdlLibrary(why);  // loaded here, on the output's thread
  if (!sdl || sdl->SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  const char* driver = sdl->SDL_GetCurrentAudioDriver();
  auto out = std::make_unique<SdlOutput>(
      *sdl, source, std::string("SDL device (") + (driver ? driver : "?") + ")");
  if (!out->start()) {
    sdl->SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  return out;
}

}  // namespace qor
