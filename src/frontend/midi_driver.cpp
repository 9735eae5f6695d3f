#include "frontend/midi_driver.h"

#include <fluidsynth.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "console/console.h"
#include "console/paths.h"
#include "frontend/smf_check.h"

namespace qor {

namespace {

// The General MIDI SoundFonts a Debian system may have, best first.
const char* const kSystemSoundFonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf3/FluidR3_GM.sf3",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",   "/usr/share/sounds/sf3/MuseScore_General.sf3",
};

// A MIDI file larger than this is not a tune.
constexpr std::streamsize kLargestMidiFile = 16 << 20;

// Everything readable from `fd` (up to the largest MIDI file), which it closes.
std::vector<char> readAll(int fd) {
  std::vector<char> bytes;
  if (fd < 0) return bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() > static_cast<size_t>(kLargestMidiFile)) {
      bytes.clear();
      break;
    }
  }
  ::close(fd);
  return bytes;
}

bool readable(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return static_cast<bool>(f);
}

}  // namespace

MidiDriver::MidiDriver(Console& console, std::string soundfont)
    : console_(console), soundfontOption_(std::move(soundfont)) {
  // FluidSynth writes its messages to standard error, which is the
  // terminal the game draws on: keep it quiet. Failures are told through
  // the driver's own status and the exit note.
  for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
    fluid_set_log_function(level, nullptr, nullptr);
}

MidiDriver::~MidiDriver() {
  if (installed_) {
    console_.setInterruptHandler(kMidiVector, {});
    console_.mixer().setMidiSource(nullptr);  // waits for a render under way
  }
  std::lock_guard<std::mutex> hold(mutex_);
  deletePlayerLocked();
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

void MidiDriver::install() {
  console_.setInterruptHandler(kMidiVector, [this](RegisterBlock& r) { handle(r); });
  console_.mixer().setMidiSource(this);
  installed_ = true;
}

void MidiDriver::handle(RegisterBlock& r) {
  switch (r.bx) {
    case kMidiLoad:
      r.ax = load(console_.cpu().readString(r.dx, r.ax)) ? 0 : 0xFFFF;
      break;
    case kMidiStart:
      if (start()) {
        r.ax = 0;
      } else {
        r.ax = 0xFFFF;
        console_.setExitNote("MIDI music could not start: " + error_);
      }
      break;
    case kMidiStop:
      stop();
      r.ax = 0;
      break;
    default:
      break;  // not a function of this driver: nothing changes
  }
}

bool MidiDriver::load(const std::string& name) {
  midi_.clear();
  error_.clear();
  if (name.empty()) {
    error_ = "no MIDI file name was given";
    return false;
  }
  const Resolved where = resolveCaseInsensitive(name);
  // The host sees the file: a recording notes it, a replay of a recording
  // that carries it hands back the recorded bytes to read instead.
  const int fd = where.exists ? ::open(where.path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  const int given = console_.host().fileOpened(name, fd);
  if (given != fd) {
    std::vector<char> bytes = readAll(given);
    if (bytes.empty() ||
        !std::equal(bytes.begin(), bytes.begin() + std::min<size_t>(4, bytes.size()), "MThd")) {
      error_ = name + " is not a Standard MIDI File";
      return false;
    }
    if (const std::string problem = smfProblem({bytes.data(), bytes.size()}); !problem.empty()) {
      error_ = name + " is not a Standard MIDI File the player can play: " + problem;
      return false;
    }
    midi_ = std::move(bytes);
    return true;
  }
  if (fd >= 0) ::close(fd);
  if (!where.exists) {
    error_ = "the MIDI file " + name + " was not found";
    return false;
  }
  if (!fluid_is_midifile(where.path.c_str())) {
    error_ = readable(where.path) ? name + " is not a Standard MIDI File"
                                  : "the MIDI file " + name + " could not be read";
    return false;
  }
  std::ifstream f(where.path, std::ios::binary);
  std::vector<char> bytes;
  if (f) {
    f.seekg(0, std::ios::end);
    const std::streamsize size = f.tellg();
    f.seekg(0, std::ios::beg);
    if (size > 0 && size <= kLargestMidiFile) {
      bytes.resize(static_cast<size_t>(size));
      if (!f.read(bytes.data(), size)) bytes.clear();
    }
  }
  if (bytes.empty()) {
    error_ = "the MIDI file " + name + " could not be read";
    return false;
  }
  if (const std::string problem = smfProblem({bytes.data(), bytes.size()}); !problem.empty()) {
    error_ = name + " is not a Standard MIDI File the player can play: " + problem;
    return false;
  }
  midi_ = std::move(bytes);
  return true;
}

std::vector<std::string> MidiDriver::soundFontCandidates(const std::string& option,
                                                         const std::string& setting) {
  // A SoundFont named by the user is the only one tried: playing some other
  // one instead would hide the mistake.
  if (!option.empty()) return {option};
  if (!setting.empty()) return {setting};
  return {std::begin(kSystemSoundFonts), std::end(kSystemSoundFonts)};
}

bool MidiDriver::ensureSynth() {
  if (synth_) return true;
  const char* env = std::getenv("QOR_SOUNDFONT");
  const std::vector<std::string> candidates = soundFontCandidates(soundfontOption_, env ? env : "");
  const bool chosen = !soundfontOption_.empty() || (env && *env);

  fluid_settings_t* settings = new_fluid_settings();
  if (!settings) {
    error_ = "the synthesizer could not be set up";
    return false;
  }
  fluid_settings_setnum(settings, "synth.sample-rate", kSampleRate);
  fluid_settings_setint(settings, "synth.cpu-cores", 1);
  fluid_settings_setint(settings, "synth.lock-memory", 0);
  // Music under the speaker's effects: louder than FluidSynth's default
  // (0.2), with room left for the speaker's square wave.
  fluid_settings_setnum(settings, "synth.gain", 0.5);
  // The player's clock is the samples rendered, not the wall clock.
  fluid_settings_setstr(settings, "player.timing-source", "sample");
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (!synth) {
    delete_fluid_settings(settings);
    error_ = "the synthesizer could not be set up";
    return false;
  }
  std::string loaded;
  std::string tried;
  for (const std::string& path : candidates) {
    if (!readable(path)) continue;
    tried = path;
    if (fluid_synth_sfload(synth, path.c_str(), 1) != FLUID_FAILED) {
      loaded = path;
      break;
    }
  }
  if (loaded.empty()) {
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    if (chosen && !tried.empty())
      error_ = "the SoundFont " + tried + " could not be loaded";
    else if (chosen)
      error_ = "the SoundFont " + candidates.front() + " was not found";
    else
      error_ = "no SoundFont found; install a GM SoundFont or pass --soundfont";
    return false;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  settings_ = settings;
  synth_ = synth;
  soundFontPath_ = loaded;
  return true;
}

void MidiDriver::deletePlayerLocked() {
  if (!player_) return;
  fluid_player_stop(player_);
  delete_fluid_player(player_);
  player_ = nullptr;
}

bool MidiDriver::start() {
  if (midi_.empty()) {
    if (error_.empty()) error_ = "no MIDI file is loaded";
    return false;
  }
  if (!ensureSynth()) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  // A start while playing begins the tune again.
  deletePlayerLocked();
  fluid_synth_system_reset(synth_);
  player_ = new_fluid_player(synth_);
  if (!player_ || fluid_player_add_mem(player_, midi_.data(), midi_.size()) != FLUID_OK) {
    deletePlayerLocked();
    error_ = "the MIDI player could not be set up";
    return false;
  }
  fluid_player_set_loop(player_, -1);  // a tune that ends starts again
  if (fluid_player_play(player_) != FLUID_OK) {
    deletePlayerLocked();
    error_ = "the MIDI player could not start";
    return false;
  }
  error_.clear();
  return true;
}

void MidiDriver::stop() {
  std::lock_guard<std::mutex> hold(mutex_);
  deletePlayerLocked();
  // Every voice ends at once; only the reverb's short tail rings out.
  if (synth_) fluid_synth_all_sounds_off(synth_, -1);
}

bool MidiDriver::playing() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return player_ && fluid_player_get_status(player_) == FLUID_PLAYER_PLAYING;
}

void MidiDriver::render(float* out, int frames) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!synth_ || frames <= 0) {
    std::fill(out, out + std::max(frames, 0), 0.0f);
    return;
  }
  const auto n = static_cast<size_t>(frames);
  if (left_.size() < n) {
    left_.resize(n);
    right_.resize(n);
  }
  fluid_synth_write_float(synth_, frames, left_.data(), 0, 1, right_.data(), 0, 1);
  for (size_t i = 0; i < n; ++i) out[i] = 0.5f * (left_[i] + right_[i]);
}

}  // namespace qor
