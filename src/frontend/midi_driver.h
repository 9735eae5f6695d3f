#pragma once
// The resident MIDI driver at software interrupt 81h: BX = 0500h loads the
// zero-terminated file name at DX:AX, 0501h starts playing it in the
// background (AX = 0, or FFFFh when nothing playable is loaded), 0502h stops.
//
// It plays through FluidSynth: a MIDI file player driving a synthesizer that
// the console's mixer pulls samples from (no FluidSynth audio driver). The
// player keeps time by the samples rendered, so a headless run sounds the
// same every time. The SoundFont is loaded at the first start.
#include <mutex>
#include <string>
#include <vector>

#include "console/audio_source.h"
#include "console/register_block.h"
#include "music/midi_interface.h"

// FluidSynth's own handle types, declared as its header declares them, so
// that this header does not need it.
// NOLINTBEGIN(bugprone-reserved-identifier)
typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_player_t fluid_player_t;
// NOLINTEND(bugprone-reserved-identifier)

namespace qor {

class Console;

class MidiDriver : public AudioSource {
 public:
  // `soundfont`: the --soundfont choice (empty: the QOR_SOUNDFONT setting,
  // else the system's General MIDI SoundFont).
  MidiDriver(Console& console, std::string soundfont);
  ~MidiDriver() override;
  MidiDriver(const MidiDriver&) = delete;
  MidiDriver& operator=(const MidiDriver&) = delete;

  // Takes vector 81h and feeds the console's mixer.
  void install();

  // The driver's three functions, as the interrupt reaches them.
  void handle(RegisterBlock& r);
  bool load(const std::string& name);
  bool start();
  void stop();

  // Renders the synthesizer (silence while nothing is loaded or playing).
  void render(float* out, int frames) override;

  bool playing() const;
  // Why the last load or start failed (empty when it did not).
  const std::string& lastError() const { return error_; }
  // The SoundFont in use, once one is loaded.
  const std::string& soundFontPath() const { return soundFontPath_; }

  // The SoundFont files tried, in order, for a --soundfont choice and a
  // QOR_SOUNDFONT setting (either may be empty).
  static std::vector<std::string> soundFontCandidates(const std::string& option,
                                                      const std::string& setting);

 private:
  bool ensureSynth();
  void deletePlayerLocked();

  Console& console_;
  std::string soundfontOption_;
  bool installed_ = false;

  std::vector<char> midi_;  // the loaded file's bytes
  std::string error_;
  std::string soundFontPath_;

  mutable std::mutex mutex_;  // held by render(); guards everything below
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  fluid_player_t* player_ = nullptr;
  std::vector<float> left_, right_;
};

}  // namespace qor
