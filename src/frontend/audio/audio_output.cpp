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

#include "frontend/audio/sound_device.h"
#include "frontend/host/headless/headless_host.h"

namespace qor {

namespace {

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

bool wavPath(const AudioConfig& c, std::string& path) {
  if (c.mode != AudioMode::Wav) return false;
  path = c.wavFile;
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
      std::unique_ptr<AudioOutput> out = openSoundDevice(source_);
      const bool fellBack = !out;
      if (!out) out = std::make_unique<PacedOutput>(source_, nullptr, "no sound device");
      std::lock_guard<std::mutex> hold(mutex_);
      inner_ = std::move(out);
      fellBack_ = fellBack;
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
  std::optional<bool> noDevice() const override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!inner_) return std::nullopt;
    return fellBack_;
  }

 private:
  AudioSource& source_;
  mutable std::mutex mutex_;
  std::unique_ptr<AudioOutput> inner_;
  bool fellBack_ = false;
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

bool WavWriter::open(const std::string& path, std::string& error,
                     std::function<std::string()> refuseKeeping) {
  std::string ignored;
  close(ignored);
  refuseKeeping_ = std::move(refuseKeeping);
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
  if (const std::string why = refuseKeeping_ ? refuseKeeping_() : ""; !why.empty()) {
    error = why;
    return false;  // `out` goes, the file it would replace stays
  }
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

std::unique_ptr<AudioOutput> openRealtimeAudio(const AudioConfig& o, AudioSource& source,
                                               std::string& error) {
  std::string path;
  if (wavPath(o, path)) {
    auto wav = std::make_unique<WavWriter>();
    if (!wav->open(path, error, o.refuseKeeping)) return nullptr;
    return std::make_unique<PacedOutput>(source, std::move(wav), "wav " + path);
  }
  if (o.mode != AudioMode::None) return std::make_unique<BackgroundOutput>(source);
  return std::make_unique<PacedOutput>(source, nullptr, "no sound device");
}

std::unique_ptr<AudioOutput> openHeadlessAudio(const AudioConfig& o, HeadlessHost& host,
                                               std::string& error) {
  std::string path;
  if (!wavPath(o, path)) return std::make_unique<NoOutput>();
  auto wav = std::make_unique<WavWriter>();
  if (!wav->open(path, error, o.refuseKeeping)) return nullptr;
  return std::make_unique<HeadlessWavOutput>(host, std::move(wav), "wav " + path);
}

}  // namespace qor
