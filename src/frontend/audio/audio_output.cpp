#include "frontend/audio/audio_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "frontend/audio/sound_libraries.h"
#include "frontend/host/headless/headless_host.h"

namespace qor {

namespace {

constexpr int kBufferFrames = 480;  // 10 ms at 48 kHz

// ---------------------------------------------------------------- WAV

void putLe(unsigned char* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The chunk names are four bytes without a terminating zero.
// NOLINTBEGIN(bugprone-not-null-terminated-result)
void wavHeader(unsigned char* h, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  putLe(h + 4, 36 + dataBytes, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  putLe(h + 16, 16, 4);  // PCM format chunk
  putLe(h + 20, 1, 2);   // PCM
  putLe(h + 22, 1, 2);   // mono
  putLe(h + 24, kSampleRate, 4);
  putLe(h + 28, kSampleRate * 2, 4);
  putLe(h + 32, 2, 2);
  putLe(h + 34, 16, 2);
  std::memcpy(h + 36, "data", 4);
  putLe(h + 40, dataBytes, 4);
}
// NOLINTEND(bugprone-not-null-terminated-result)

// The largest data chunk a WAV header can name.
constexpr int64_t kMaxWavFrames = (0xFFFFFFFFll - 36) / 2;

// ---------------------------------------------------------------- outputs

// How long a source must have been resting before its output stops
// pulling: the tails of the speaker's filter and of the limiter have died
// away by then, and a tune right after another does not stop the device.
constexpr int kRestAfterFrames = kSampleRate / 5;  // 200 ms

// Renders, in 480-frame blocks, the frames that the steady clock says are
// due, waking every 50 ms; a long stall (the machine suspended) is not made
// up. Nobody listens to this output (no device, or a file), so the coarse
// wake-up costs nothing audible; the sound is never rendered ahead of its
// time. While the source rests the thread sleeps until it is woken (no
// wake-up at all while the game idles in silence); a file gets the silence
// of the rest written in one go.
class PacedOutput : public AudioOutput {
 public:
  PacedOutput(AudioSource& source, std::unique_ptr<WavWriter> wav, std::string what)
      : source_(source), wav_(std::move(wav)), what_(std::move(what)) {
    source_.setWakeup([this] {
      std::lock_guard<std::mutex> hold(mutex_);
      woken_ = true;
      wake_.notify_all();
    });
    thread_ = std::thread([this] { run(); });
  }
  ~PacedOutput() override {
    std::string ignored;
    finish(ignored);
  }
  std::string description() const override { return what_; }
  bool finish(std::string& error) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
      thread_.join();
      source_.setWakeup(nullptr);  // once: the source may be gone at a later call
    }
    return wav_ ? wav_->close(error) : true;
  }

 private:
  void run() {
    using Clock = std::chrono::steady_clock;
    float buf[kBufferFrames];
    const auto start = Clock::now();
    auto dueNow = [&start] {
      const auto us =
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
      return us * kSampleRate / 1000000 / kBufferFrames * kBufferFrames;
    };
    int64_t rendered = 0;
    // Rendered frames when the source was first seen resting (kSounding:
    // it was not at the last look). At the start nothing has sounded, so
    // there is no tail to wait for.
    constexpr int64_t kSounding = std::numeric_limits<int64_t>::max();
    int64_t quietSince = -kRestAfterFrames;
    std::unique_lock<std::mutex> hold(mutex_);
    while (!stop_) {
      woken_ = false;  // before the test below: a wake-up after it is kept
      hold.unlock();
      const int64_t due = dueNow();
      if (due - rendered > kSampleRate) rendered = due - kBufferFrames;
      if (!wav_ && rendered < due) {
        // Nobody listens: the time passes, no sample is computed.
        source_.skip(static_cast<int>(due - rendered));
        rendered = due;
      }
      while (rendered < due) {
        source_.render(buf, kBufferFrames);
        wav_->write(buf, kBufferFrames);
        rendered += kBufferFrames;
      }
      if (!source_.resting())
        quietSince = kSounding;
      else if (quietSince == kSounding)
        quietSince = rendered;
      hold.lock();
      if (quietSince != kSounding && rendered - quietSince >= kRestAfterFrames) {
        wake_.wait(hold, [this] { return stop_ || woken_; });
        hold.unlock();
        // The rest was silence: a file gets it as such; then on as usual.
        const int64_t now = dueNow();
        if (wav_) {
          std::fill(buf, buf + kBufferFrames, 0.0f);
          for (; rendered < now; rendered += kBufferFrames) wav_->write(buf, kBufferFrames);
        }
        rendered = std::max(rendered, now);
        quietSince = kSounding;
        hold.lock();
        continue;
      }
      wake_.wait_for(hold, std::chrono::milliseconds(50), [this] { return stop_; });
    }
  }

  AudioSource& source_;
  std::unique_ptr<WavWriter> wav_;
  std::string what_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool woken_ = false;
  std::thread thread_;
};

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

std::unique_ptr<AudioOutput> openSdl(AudioSource& source) {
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

bool wavPath(const Options& o, std::string& path) {
  if (o.audio != AudioMode::Wav) return false;
  path = o.audioFile;
  return true;
}

class HeadlessWavOutput : public AudioOutput {
 public:
  HeadlessWavOutput(HeadlessHost& host, std::unique_ptr<WavWriter> wav, std::string what)
      : host_(host), wav_(std::move(wav)), what_(std::move(what)) {
    WavWriter* w = wav_.get();
    host_.setAudioSink([w](const float* frames, int n) { w->write(frames, n); });
  }
  ~HeadlessWavOutput() override {
    std::string ignored;
    finish(ignored);
  }
  std::string description() const override { return what_; }
  bool finish(std::string& error) override {
    host_.setAudioSink(nullptr);
    return wav_->close(error);
  }

 private:
  HeadlessHost& host_;
  std::unique_ptr<WavWriter> wav_;
  std::string what_;
};

// The sound device opened on a thread of its own, so the game's first
// prompt does not wait for the sound libraries (probing back ends where no
// sound server runs takes a tenth of a second). Until it is open nothing
// pulls: the speaker's notes wait in the queue as for a slow device. Where
// no device opens, the paced output without a file takes over.
class BackgroundOutput : public AudioOutput {
 public:
  explicit BackgroundOutput(AudioSource& source) : source_(source) {
    thread_ = std::thread([this] {
      std::unique_ptr<AudioOutput> out = openSdl(source_);
      if (!out) out = std::make_unique<PacedOutput>(source_, nullptr, "no sound device");
      std::lock_guard<std::mutex> hold(mutex_);
      inner_ = std::move(out);
    });
  }
  ~BackgroundOutput() override {
    std::string ignored;
    finish(ignored);
  }
  std::string description() const override {
    std::lock_guard<std::mutex> hold(mutex_);
    return inner_ ? inner_->description() : "sound device (opening)";
  }
  bool finish(std::string& error) override {
    if (thread_.joinable()) thread_.join();
    return inner_ ? inner_->finish(error) : true;
  }

 private:
  AudioSource& source_;
  mutable std::mutex mutex_;
  std::unique_ptr<AudioOutput> inner_;
  std::thread thread_;
};

class NoOutput : public AudioOutput {
 public:
  std::string description() const override { return "virtual time, not kept"; }
};

}  // namespace

// ---------------------------------------------------------------- WavWriter

WavWriter::~WavWriter() {
  std::string ignored;
  close(ignored);
}

bool WavWriter::open(const std::string& path, std::string& error) {
  std::string ignored;
  close(ignored);
  path_ = path;
  frames_ = 0;
  failed_ = false;
  auto out = std::make_unique<OutputFile>();
  if (!out->open(path, error)) {
    error = "cannot create the sound file " + path + ": " + error.substr(error.find(": ") + 2);
    return false;
  }
  out_ = std::move(out);
  unsigned char header[44];
  // A stream cannot be rewound for the sizes: it says "as long as can be".
  wavHeader(header, out_->seekable() ? 0 : static_cast<uint32_t>(kMaxWavFrames * 2));
  if (!out_->write(header, sizeof header)) failed_ = true;
  return true;
}

void WavWriter::write(const float* samples, int frames) {
  if (!out_ || failed_) return;
  unsigned char buf[2 * 1024];
  for (int done = 0; done < frames;) {
    const int k =
        static_cast<int>(std::min<int64_t>({1024, frames - done, kMaxWavFrames - frames_}));
    if (k <= 0) return;  // the file is as long as a WAV file can be
    for (int i = 0; i < k; ++i) {
      const float v = std::clamp(samples[done + i], -1.0f, 1.0f);
      const auto s = static_cast<int16_t>(std::lrint(v * 32767.0f));
      putLe(buf + 2 * i, static_cast<uint16_t>(s), 2);
    }
    if (!out_->write(buf, 2 * static_cast<size_t>(k))) {
      failed_ = true;
      return;
    }
    frames_ += k;
    done += k;
  }
}

bool WavWriter::close(std::string& error) {
  if (!out_) return true;
  std::unique_ptr<OutputFile> out = std::move(out_);
  if (!failed_ && out->seekable()) {
    unsigned char header[44];
    wavHeader(header, static_cast<uint32_t>(frames_ * 2));
    if (std::fseek(out->stream(), 0, SEEK_SET) != 0 || !out->write(header, sizeof header))
      failed_ = true;
  }
  std::string why;
  const bool ok = out->commit(why) && !failed_;
  if (!ok) {
    error = "cannot write the sound file " + path_;
    if (const size_t colon = why.find(": "); colon != std::string::npos) error += why.substr(colon);
  }
  return ok;
}

// ---------------------------------------------------------------- opening

std::unique_ptr<AudioOutput> openRealtimeAudio(const Options& o, AudioSource& source,
                                               std::string& error) {
  std::string path;
  if (wavPath(o, path)) {
    auto wav = std::make_unique<WavWriter>();
    if (!wav->open(path, error)) return nullptr;
    return std::make_unique<PacedOutput>(source, std::move(wav), "wav " + path);
  }
  if (o.audio != AudioMode::None) return std::make_unique<BackgroundOutput>(source);
  return std::make_unique<PacedOutput>(source, nullptr, "no sound device");
}

std::unique_ptr<AudioOutput> openHeadlessAudio(const Options& o, HeadlessHost& host,
                                               std::string& error) {
  std::string path;
  if (!wavPath(o, path)) return std::make_unique<NoOutput>();
  auto wav = std::make_unique<WavWriter>();
  if (!wav->open(path, error)) return nullptr;
  return std::make_unique<HeadlessWavOutput>(host, std::move(wav), "wav " + path);
}

}  // namespace qor
