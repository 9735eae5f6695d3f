// The sound server's own stream, where a pulse server (or pipewire's) runs:
// unlike SDL's device it lets the output say how much the server keeps
// queued, so music alone goes out in large pieces and both sides sleep in
// between, while an effect is still heard at once.
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/audio/shared_library.h"
#include "frontend/audio/sound_device.h"

namespace qor {

namespace {

// The client library, loaded on the audio output's own thread by the name
// Debian's package installs (libpulse0); the program starts without it.
constexpr const char* kPulse = "libpulse.so.0";

#define QOR_PULSE_FUNCTIONS(X)     \
  X(pa_threaded_mainloop_new)      \
  X(pa_threaded_mainloop_free)     \
  X(pa_threaded_mainloop_start)    \
  X(pa_threaded_mainloop_stop)     \
  X(pa_threaded_mainloop_lock)     \
  X(pa_threaded_mainloop_unlock)   \
  X(pa_threaded_mainloop_wait)     \
  X(pa_threaded_mainloop_signal)   \
  X(pa_threaded_mainloop_get_api)  \
  X(pa_context_new)                \
  X(pa_context_set_state_callback) \
  X(pa_context_connect)            \
  X(pa_context_get_state)          \
  X(pa_context_disconnect)         \
  X(pa_context_unref)              \
  X(pa_stream_new)                 \
  X(pa_stream_set_state_callback)  \
  X(pa_stream_set_write_callback)  \
  X(pa_stream_connect_playback)    \
  X(pa_stream_get_state)           \
  X(pa_stream_begin_write)         \
  X(pa_stream_write)               \
  X(pa_stream_disconnect)          \
  X(pa_stream_unref)               \
  X(pa_stream_drain)               \
  X(pa_operation_unref)

// `name` is a function and a member name: it cannot stand in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define QOR_PULSE_FUNCTION(name) decltype(&::name) name = nullptr;
struct PulseLibrary {
  QOR_PULSE_FUNCTIONS(QOR_PULSE_FUNCTION)
};
#undef QOR_PULSE_FUNCTION

// Loaded once per process (later calls give the same answer).
const PulseLibrary* pulseLibrary() {
  struct Loaded {
    PulseLibrary functions;
    bool ok = false;
  };
  static const Loaded loaded = [] {
    Loaded l;
    std::string error;
    void* handle = openSharedLibrary(kPulse, error);
    if (!handle) return l;
    bool all = true;
#define QOR_FIND(name) all = findFunction(handle, #name, l.functions.name, error) && all;
    QOR_PULSE_FUNCTIONS(QOR_FIND)
#undef QOR_FIND
    l.ok = all;
    return l;
  }();
  return loaded.ok ? &loaded.functions : nullptr;
}

constexpr uint32_t kFrameBytes = sizeof(float);
// While music alone sounds the server keeps four seconds queued and asks
// for a second at a time; its own output then wakes every two seconds.
constexpr uint32_t kMusicQueueFrames = 4 * kSampleRate;
constexpr uint32_t kMusicRequestFrames = kSampleRate;
// How long the server may take to answer when the output opens.
constexpr int kConnectSeconds = 2;

// The stream's queue: 10 ms in all, the server's own output included (the
// stream is connected to adjust the sink's latency to it), or the large
// one, which leaves the sink the rest of the queue past two requests.
pa_buffer_attr bufferAttr(bool large) {
  pa_buffer_attr a;
  a.maxlength = static_cast<uint32_t>(-1);
  a.fragsize = static_cast<uint32_t>(-1);
  a.tlength = (large ? kMusicQueueFrames : kBufferFrames) * kFrameBytes;
  a.minreq = large ? kMusicRequestFrames * kFrameBytes : static_cast<uint32_t>(-1);
  // It plays from the first frame written, and so again after an underrun,
  // rather than once a whole queue is in (the server's default).
  a.prebuf = kFrameBytes;
  return a;
}

// One stream, open only while the source sounds: after a fifth of a second
// of rest it goes, so the server holds nothing of ours and sleeps too; the
// next sound wakes the output, which opens a new one (a round trip to the
// server). Everything happens on the client library's thread: the source's
// wake-up only writes to an event counter that thread watches. Music alone
// gets a stream with the large queue; when an effect joins, or the music
// stops, that stream goes with what the server still held of the music
// (unheard: the synthesizer's output cannot be taken back, so the music
// goes on from where it was rendered to) and a 10 ms one comes, so the
// effect, or the silence, is heard at once. A tune that ends by itself is
// heard to its end (the large stream drains). Where the server goes away
// the source is paced in silence from then on, so the game never waits on
// a sound that cannot play.
class PulseOutput : public AudioOutput {
 public:
  PulseOutput(const PulseLibrary& pa, AudioSource& source) : pa_(pa), source_(source) {}
  ~PulseOutput() override {
    std::string ignored;
    finish(ignored);
  }
  PulseOutput(const PulseOutput&) = delete;
  PulseOutput& operator=(const PulseOutput&) = delete;

  // Connects to the server (false: none answers in time).
  bool start() {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    loop_ = pa_.pa_threaded_mainloop_new();
    if (wakeFd_ < 0 || !loop_) return false;
    pa_mainloop_api* api = pa_.pa_threaded_mainloop_get_api(loop_);
    context_ = pa_.pa_context_new(api, "QOR");
    if (!context_) return false;
    pa_.pa_context_set_state_callback(context_, &PulseOutput::contextChanged, this);
    // No server started for us: where none runs SDL's device is tried.
    if (pa_.pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return false;
    pa_.pa_threaded_mainloop_lock(loop_);
    if (pa_.pa_threaded_mainloop_start(loop_) < 0) {
      pa_.pa_threaded_mainloop_unlock(loop_);
      return false;
    }
    running_ = true;
    timeval deadline{};
    ::gettimeofday(&deadline, nullptr);
    deadline.tv_sec += kConnectSeconds;
    pa_time_event* timer = api->time_new(api, &deadline, &PulseOutput::timedOut, this);
    pa_context_state_t state;
    while ((state = pa_.pa_context_get_state(context_)) != PA_CONTEXT_READY &&
           PA_CONTEXT_IS_GOOD(state) && !late_)
      pa_.pa_threaded_mainloop_wait(loop_);
    if (timer) api->time_free(timer);
    const bool ready = state == PA_CONTEXT_READY;
    if (ready) {
      wakeEvent_ = api->io_new(api, wakeFd_, PA_IO_EVENT_INPUT, &PulseOutput::woken, this);
      source_.setWakeup([fd = wakeFd_] {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
      });
      look();  // the source may have something to play already
    }
    pa_.pa_threaded_mainloop_unlock(loop_);
    return ready && wakeEvent_;
  }

  std::string description() const override { return "pulse sound server"; }

  bool finish(std::string& error) override {
    if (!loop_) return true;
    source_.setWakeup(nullptr);
    if (running_) {
      pa_.pa_threaded_mainloop_lock(loop_);
      closeStream();  // what the server still holds of ours is dropped
      if (wakeEvent_) pa_.pa_threaded_mainloop_get_api(loop_)->io_free(wakeEvent_);
      wakeEvent_ = nullptr;
      pa_.pa_context_disconnect(context_);
      pa_.pa_threaded_mainloop_unlock(loop_);
      pa_.pa_threaded_mainloop_stop(loop_);
      running_ = false;
    }
    if (context_) pa_.pa_context_unref(context_);
    context_ = nullptr;
    pa_.pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    if (wakeFd_ >= 0) ::close(wakeFd_);
    wakeFd_ = -1;
    return paced_ ? paced_->finish(error) : true;
  }

 private:
  // The callbacks below run on the client library's thread, its lock held.
  static void contextChanged(pa_context* c, void* user) {
    auto* self = static_cast<PulseOutput*>(user);
    const pa_context_state_t state = self->pa_.pa_context_get_state(c);
    if (self->wakeEvent_ && !PA_CONTEXT_IS_GOOD(state)) self->lose();
    self->pa_.pa_threaded_mainloop_signal(self->loop_, 0);
  }
  static void timedOut(pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
    auto* self = static_cast<PulseOutput*>(user);
    self->late_ = true;
    self->pa_.pa_threaded_mainloop_signal(self->loop_, 0);
  }
  static void woken(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* user) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
    static_cast<PulseOutput*>(user)->look();
  }
  static void streamChanged(pa_stream* s, void* user) {
    auto* self = static_cast<PulseOutput*>(user);
    if (s == self->stream_ && !PA_STREAM_IS_GOOD(self->pa_.pa_stream_get_state(s))) self->lose();
  }
  static void writable(pa_stream* s, size_t bytes, void* user) {
    static_cast<PulseOutput*>(user)->fill(s, bytes);
  }
  static void drained(pa_stream* s, int, void* user) {
    auto* self = static_cast<PulseOutput*>(user);
    if (s == self->stream_ && self->draining_) self->closeStream();
  }

  // Renders what the server asks for straight into its buffers.
  void fill(pa_stream* s, size_t bytes) {
    if (draining_) return;  // the end of a tune: nothing more to say
    bool look = false;
    while (bytes >= kFrameBytes) {
      void* data = nullptr;
      size_t n = bytes;
      if (pa_.pa_stream_begin_write(s, &data, &n) < 0 || !data) return;
      n = std::min(n, bytes) / kFrameBytes * kFrameBytes;
      const int frames = static_cast<int>(n / kFrameBytes);
      source_.render(static_cast<float*>(data), frames);
      if (pa_.pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      bytes -= n;
      look = watch_.pulled(source_, frames, large_) || look;
    }
    if (look) poke();  // looked at once back in the loop, not inside the server's call
  }
  void poke() const {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }

  // Opens the stream for the next sound, closes it at rest, and changes it
  // for one with the other queue.
  void look() {
    if (paced_) return;
    const bool resting = source_.resting();
    const bool musicAlone = !resting && source_.musicAlone();
    if (resting) {
      if (!stream_ || draining_) return;
      if (large_) {
        draining_ = true;
        if (pa_operation* o = pa_.pa_stream_drain(stream_, &PulseOutput::drained, this))
          pa_.pa_operation_unref(o);
        else
          closeStream();
      } else if (watch_.rested()) {
        closeStream();
      }
      return;
    }
    if (stream_ && (draining_ || large_ != musicAlone)) closeStream();
    if (!stream_) openStream(musicAlone);
  }

  void openStream(bool large) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = kSampleRate;
    spec.channels = 1;
    stream_ = pa_.pa_stream_new(context_, "sound", &spec, nullptr);
    if (!stream_) return lose();
    large_ = large;
    draining_ = false;
    watch_.reset();
    pa_.pa_stream_set_state_callback(stream_, &PulseOutput::streamChanged, this);
    pa_.pa_stream_set_write_callback(stream_, &PulseOutput::writable, this);
    const pa_buffer_attr attr = bufferAttr(large);
    const auto flags = large ? PA_STREAM_NOFLAGS : PA_STREAM_ADJUST_LATENCY;
    if (pa_.pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
      lose();
  }
  void closeStream() {
    if (!stream_) return;
    pa_.pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_.pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_.pa_stream_disconnect(stream_);
    pa_.pa_stream_unref(stream_);
    stream_ = nullptr;
    draining_ = false;
  }

  // The server went away, or refused the stream: the source plays on in
  // silence, paced by a thread of its own (which takes its wake-up).
  void lose() {
    closeStream();
    if (paced_) return;
    AudioConfig none;
    none.mode = AudioMode::None;
    std::string ignored;
    paced_ = openRealtimeAudio(none, source_, ignored);
  }

  const PulseLibrary& pa_;
  AudioSource& source_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool running_ = false;
  bool late_ = false;
  int wakeFd_ = -1;
  pa_io_event* wakeEvent_ = nullptr;
  // The library's thread's, with its lock:
  pa_stream* stream_ = nullptr;
  bool large_ = false;
  bool draining_ = false;  // the large stream plays out the end of a tune
  PullWatch watch_;
  std::unique_ptr<AudioOutput> paced_;  // after the server went away
};

}  // namespace

std::unique_ptr<AudioOutput> openPulseDevice(AudioSource& source) {
  const PulseLibrary* pa = pulseLibrary();
  if (!pa) return nullptr;
  auto out = std::make_unique<PulseOutput>(*pa, source);
  if (!out->start()) return nullptr;
  return out;
}

// A pulse server where one answers; SDL's device otherwise, and always when
// SDL_AUDIODRIVER asks for a driver of SDL's.
std::unique_ptr<AudioOutput> openSoundDevice(AudioSource& source) {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (!driver || !*driver)
    if (std::unique_ptr<AudioOutput> out = openPulseDevice(source)) return out;
  return openSdlDevice(source);
}

}  // namespace qor
