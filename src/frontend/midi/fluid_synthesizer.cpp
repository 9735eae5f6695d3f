// The synthesizer behind the MIDI driver: FluidSynth's, loaded at the first
// start of a tune (with GLib and the codecs, servers and OpenMP runtime
// under it), its messages caught from the moment it loads.
#include <fluidsynth.h>
#include <glib.h>

#include <mutex>

#include "console/audio_source.h"
#include "frontend/audio/library_log.h"
#include "frontend/audio/shared_library.h"
#include "frontend/midi/synthesizer.h"

namespace qor {

namespace {

// The library by the name Debian's package installs (libfluidsynth3), the
// one the program is built against.
constexpr const char* kFluidSynth = "libfluidsynth.so.3";

#define QOR_FLUIDSYNTH_FUNCTIONS(X) \
  X(new_fluid_settings)             \
  X(delete_fluid_settings)          \
  X(fluid_settings_setnum)          \
  X(fluid_settings_setint)          \
  X(new_fluid_synth)                \
  X(delete_fluid_synth)             \
  X(fluid_synth_sfload)             \
  X(fluid_synth_noteon)             \
  X(fluid_synth_noteoff)            \
  X(fluid_synth_cc)                 \
  X(fluid_synth_program_change)     \
  X(fluid_synth_pitch_bend)         \
  X(fluid_synth_channel_pressure)   \
  X(fluid_synth_key_pressure)       \
  X(fluid_synth_sysex)              \
  X(fluid_synth_system_reset)       \
  X(fluid_synth_write_float)        \
  X(fluid_set_log_function)         \
  X(g_log_set_default_handler)      \
  X(g_log_set_writer_func)

// `name` is a function and a member name: it cannot stand in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define QOR_SOUND_FUNCTION(name) decltype(&::name) name = nullptr;

struct FluidSynthLibrary {
  QOR_FLUIDSYNTH_FUNCTIONS(QOR_SOUND_FUNCTION)
  void (*omp_set_num_threads)(int) = nullptr;  // absent when FluidSynth has no OpenMP
};

#undef QOR_SOUND_FUNCTION

// ---------------------------------------------------------------- messages

void fluidMessage(int level, const char* message, void*) {
  keepLibraryMessage(std::string("fluidsynth: ") + (level <= FLUID_ERR ? "error: " : "warning: ") +
                     (message ? message : ""));
}

const char* levelName(GLogLevelFlags level) {
  if (level & G_LOG_LEVEL_ERROR) return "ERROR";
  if (level & G_LOG_LEVEL_CRITICAL) return "CRITICAL";
  return "WARNING";
}

bool worthKeeping(GLogLevelFlags level) {
  return (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0;
}

void glibMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (!worthKeeping(level)) return;
  keepLibraryMessage(std::string(domain ? domain : "GLib") + "-" + levelName(level) + ": " +
                     (message ? message : ""));
}

GLogWriterOutput glibWriter(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  if (!worthKeeping(level)) return G_LOG_WRITER_HANDLED;
  std::string domain = "GLib", message;
  for (gsize i = 0; i < n; ++i) {
    const std::string key = fields[i].key;
    if (fields[i].length < 0 && fields[i].value) {
      if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
      if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
    }
  }
  keepLibraryMessage(domain + "-" + levelName(level) + ": " + message);
  return G_LOG_WRITER_HANDLED;
}

void captureLibraryMessages(const FluidSynthLibrary& f) {
  static std::once_flag once;
  std::call_once(once, [&f] {
    f.fluid_set_log_function(FLUID_PANIC, fluidMessage, nullptr);
    f.fluid_set_log_function(FLUID_ERR, fluidMessage, nullptr);
    // Warnings (a preset missing for a channel and the like) say nothing a
    // player can act on.
    for (int level = FLUID_WARN; level < LAST_LOG_LEVEL; ++level)
      f.fluid_set_log_function(level, nullptr, nullptr);
    f.g_log_set_default_handler(glibMessage, nullptr);
    f.g_log_set_writer_func(glibWriter, nullptr, nullptr);
  });
}

// ---------------------------------------------------------------- loading

// Loaded once per process (later calls give the same answer).
const FluidSynthLibrary* fluidSynthLibrary(std::string& error) {
  struct Loaded {
    FluidSynthLibrary functions;
    bool ok = false;
    std::string error;
  };
  static const Loaded loaded = [] {
    Loaded l;
    void* handle = openSharedLibrary(kFluidSynth, l.error);
    if (!handle) return l;
    FluidSynthLibrary& f = l.functions;
    bool all = true;
    // Looked up in FluidSynth and the libraries it brings (GLib, OpenMP).
#define QOR_FIND(name) all = findFunction(handle, #name, f.name, l.error) && all;
    QOR_FLUIDSYNTH_FUNCTIONS(QOR_FIND)
#undef QOR_FIND
    std::string ignored;
    findFunction(handle, "omp_set_num_threads", f.omp_set_num_threads, ignored);
    if (!all) {
      l.error = std::string(kFluidSynth) + ": " + l.error;
      return l;
    }
    captureLibraryMessages(f);
    l.ok = true;
    return l;
  }();
  if (!loaded.ok) error = loaded.error;
  return loaded.ok ? &loaded.functions : nullptr;
}

class FluidSynthesizer : public Synthesizer {
 public:
  FluidSynthesizer(const FluidSynthLibrary& fl, fluid_settings_t* settings, fluid_synth_t* synth)
      : fl_(fl), settings_(settings), synth_(synth) {}
  ~FluidSynthesizer() override {
    fl_.delete_fluid_synth(synth_);
    fl_.delete_fluid_settings(settings_);
  }
  FluidSynthesizer(const FluidSynthesizer&) = delete;
  FluidSynthesizer& operator=(const FluidSynthesizer&) = delete;

  void noteOn(int ch, int key, int velocity) override {
    fl_.fluid_synth_noteon(synth_, ch, key, velocity);
  }
  void noteOff(int ch, int key) override { fl_.fluid_synth_noteoff(synth_, ch, key); }
  void keyPressure(int ch, int key, int value) override {
    fl_.fluid_synth_key_pressure(synth_, ch, key, value);
  }
  void controlChange(int ch, int control, int value) override {
    fl_.fluid_synth_cc(synth_, ch, control, value);
  }
  void programChange(int ch, int program) override {
    fl_.fluid_synth_program_change(synth_, ch, program);
  }
  void channelPressure(int ch, int value) override {
    fl_.fluid_synth_channel_pressure(synth_, ch, value);
  }
  void pitchBend(int ch, int value) override { fl_.fluid_synth_pitch_bend(synth_, ch, value); }
  void sysex(const uint8_t* data, int length) override {
    fl_.fluid_synth_sysex(synth_, reinterpret_cast<const char*>(data), length, nullptr, nullptr,
                          nullptr, 0);
  }
  void reset() override { fl_.fluid_synth_system_reset(synth_); }
  void write(int frames, float* left, float* right) override {
    fl_.fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1);
  }

 private:
  const FluidSynthLibrary& fl_;
  fluid_settings_t* settings_;
  fluid_synth_t* synth_;
};

}  // namespace

OpenedSynthesizer openSynthesizer(const std::vector<std::string>& soundFonts,
                                  const std::vector<MidiSound>&) {
  OpenedSynthesizer out;
  std::string why;
  const FluidSynthLibrary* fl = fluidSynthLibrary(why);
  if (!fl) {
    out.error = "the synthesizer could not be loaded: " + why;
    return out;
  }
  fluid_settings_t* settings = fl->new_fluid_settings();
  if (!settings) {
    out.error = "the synthesizer could not be set up";
    return out;
  }
  fl->fluid_settings_setnum(settings, "synth.sample-rate", kSampleRate);
  fl->fluid_settings_setint(settings, "synth.cpu-cores", 1);
  fl->fluid_settings_setint(settings, "synth.lock-memory", 0);
  // Music under the speaker's effects: louder than FluidSynth's default
  // (0.2), with room left for the speaker's square wave; the 16-bit buffer
  // and the mixer's limiter take what goes beyond.
  fl->fluid_settings_setnum(settings, "synth.gain", 0.5);
  fluid_synth_t* synth = fl->new_fluid_synth(settings);
  if (!synth) {
    fl->delete_fluid_settings(settings);
    out.error = "the synthesizer could not be set up";
    return out;
  }
  // FluidSynth loads a SoundFont's samples in an OpenMP parallel region;
  // left alone, the runtime starts a worker for every core and keeps them
  // for the whole run. One thread is plenty for one SoundFont.
  if (fl->omp_set_num_threads) fl->omp_set_num_threads(1);
  for (const std::string& path : soundFonts) {
    out.tried = path;
    if (fl->fluid_synth_sfload(synth, path.c_str(), 1) != FLUID_FAILED) {
      out.soundFont = path;
      out.tried.clear();
      out.synth = std::make_unique<FluidSynthesizer>(*fl, settings, synth);
      return out;
    }
  }
  fl->delete_fluid_synth(synth);
  fl->delete_fluid_settings(settings);
  return out;
}

}  // namespace qor
