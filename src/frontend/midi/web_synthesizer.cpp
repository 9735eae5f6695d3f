// The MIDI driver's synthesizer on the web page: FluidSynth's, compiled for
// the web (js-synthesizer's libfluidsynth), loaded by the page when the
// first tune starts with what the tune's notes need of the site's SoundFont
// (the site keeps it cut into presets and samples). The synthesizer runs
// in a module of its own beside the game's; the calls cross by name, the
// samples by copy (the page's music.js).
#include <emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "console/audio_source.h"
#include "frontend/midi/synthesizer.h"

// Each call by name (the page's music.js, Module.qorPage.synth).
// clang-format off
// `sounds`: `count` notes, each bank << 24 | program << 16 | key << 8 | velocity.
EM_ASYNC_JS(char*, qorSynthOpen, (int sampleRate, const int* sounds, int count), {
  const wanted = Array.from(HEAP32.subarray(sounds >> 2, (sounds >> 2) + count));
  const why = await Module.qorPage.synth.open(sampleRate, wanted);
  if (!why) return 0;
  const n = lengthBytesUTF8(why) + 1;
  const text = _malloc(n);
  stringToUTF8(why, text, n);
  return text;
});
EM_JS(void, qorNoteOn, (int ch, int key, int velocity), { Module.qorPage.synth.noteOn(ch, key, velocity); });
EM_JS(void, qorNoteOff, (int ch, int key), { Module.qorPage.synth.noteOff(ch, key); });
EM_JS(void, qorKeyPressure, (int ch, int key, int value), { Module.qorPage.synth.keyPressure(ch, key, value); });
EM_JS(void, qorControlChange, (int ch, int control, int value), {
  Module.qorPage.synth.controlChange(ch, control, value);
});
EM_JS(void, qorProgramChange, (int ch, int program), { Module.qorPage.synth.programChange(ch, program); });
EM_JS(void, qorChannelPressure, (int ch, int value), { Module.qorPage.synth.channelPressure(ch, value); });
EM_JS(void, qorPitchBend, (int ch, int value), { Module.qorPage.synth.pitchBend(ch, value); });
EM_JS(void, qorReset, (), { Module.qorPage.synth.reset(); });
EM_JS(void, qorSynthSysex, (const uint8_t* data, int length), { Module.qorPage.synth.sysex(data, length); });
EM_JS(void, qorSynthWrite, (int frames, float* left, float* right), {
  Module.qorPage.synth.write(frames, left, right);
});
EM_JS(char*, qorSynthSoundFont, (), {
  const name = Module.qorPage.synth.soundFont();
  const n = lengthBytesUTF8(name) + 1;
  const text = _malloc(n);
  stringToUTF8(name, text, n);
  return text;
});
// clang-format on

namespace qor {

namespace {

class WebSynthesizer : public Synthesizer {
 public:
  explicit WebSynthesizer(const std::vector<MidiSound>& sounds) : sounds_(sounds) {}
  bool hasSounds(const std::vector<MidiSound>& sounds) const override {
    return std::includes(sounds_.begin(), sounds_.end(), sounds.begin(), sounds.end());
  }
  void noteOn(int channel, int key, int velocity) override { qorNoteOn(channel, key, velocity); }
  void noteOff(int channel, int key) override { qorNoteOff(channel, key); }
  void keyPressure(int channel, int key, int value) override {
    qorKeyPressure(channel, key, value);
  }
  void controlChange(int channel, int control, int value) override {
    qorControlChange(channel, control, value);
  }
  void programChange(int channel, int program) override { qorProgramChange(channel, program); }
  void channelPressure(int channel, int value) override { qorChannelPressure(channel, value); }
  void pitchBend(int channel, int value) override { qorPitchBend(channel, value); }
  void sysex(const uint8_t* data, int length) override { qorSynthSysex(data, length); }
  void reset() override { qorReset(); }
  void write(int frames, float* left, float* right) override { qorSynthWrite(frames, left, right); }

 private:
  std::vector<MidiSound> sounds_;  // in order (soundsPlayed's)
};

std::string takeText(char* text) {
  std::string s = text ? text : "";
  std::free(text);
  return s;
}

}  // namespace

// The page's SoundFont is the site's; the driver's candidates (files of a
// Debian system) are not in the page's folder.
OpenedSynthesizer openSynthesizer(const std::vector<std::string>&,
                                  const std::vector<MidiSound>& sounds) {
  OpenedSynthesizer out;
  std::vector<int> wanted;
  for (const MidiSound& s : sounds)
    wanted.push_back(s.bank << 24 | s.program << 16 | s.key << 8 | s.velocity);
  out.error = takeText(qorSynthOpen(kSampleRate, wanted.data(), static_cast<int>(wanted.size())));
  if (!out.error.empty()) return out;
  out.soundFont = takeText(qorSynthSoundFont());
  out.synth = std::make_unique<WebSynthesizer>(sounds);
  return out;
}

}  // namespace qor
