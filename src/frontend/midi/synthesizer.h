#pragma once
// The synthesizer the MIDI driver's sequencer plays on: the channel
// messages at the moment they are due, and the stereo samples between
// them. FluidSynth's synthesizer stands behind it (midi/fluid_synthesizer.cpp);
// a build without it (QOR_MIDI off) has none, and MIDI music does not start.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/midi/midi_file.h"

namespace qor {

class Synthesizer {
 public:
  virtual ~Synthesizer() = default;
  virtual void noteOn(int channel, int key, int velocity) = 0;
  virtual void noteOff(int channel, int key) = 0;
  virtual void keyPressure(int channel, int key, int value) = 0;
  virtual void controlChange(int channel, int control, int value) = 0;
  virtual void programChange(int channel, int program) = 0;
  virtual void channelPressure(int channel, int value) = 0;
  virtual void pitchBend(int channel, int value) = 0;       // 0..16383, 8192 in the middle
  virtual void sysex(const uint8_t* data, int length) = 0;  // without F0 and F7
  virtual void reset() = 0;  // every channel and controller as at power-on
  // `frames` samples of each side, at the console's sample rate.
  virtual void write(int frames, float* left, float* right) = 0;
  // Whether it has what the notes `sounds` of a tune need (one with the
  // whole SoundFont has; the page's has what it fetched).
  virtual bool hasSounds(const std::vector<MidiSound>&) const { return true; }
};

struct OpenedSynthesizer {
  std::unique_ptr<Synthesizer> synth;  // null: none opened
  std::string soundFont;               // the SoundFont loaded
  std::string tried;                   // the last SoundFont that would not load
  std::string error;                   // why the synthesizer itself is not there
};

// A synthesizer at the console's sample rate with the first of `soundFonts`
// that loads (each a readable regular file), for a tune that plays the
// notes `sounds` (the page fetches only the presets and samples those
// need; a native one loads the whole SoundFont). Loads the synthesizer's
// library on the first call (a run without music never loads it).
OpenedSynthesizer openSynthesizer(const std::vector<std::string>& soundFonts,
                                  const std::vector<MidiSound>& sounds);

}  // namespace qor
