// The MIDI driver's synthesizer on the web page: FluidSynth's, compiled for
// the web (js-synthesizer's libfluidsynth), loaded by the page when the
// first tune starts with the site's SoundFont's presets that the tune plays
// (the site keeps one small SoundFont per preset). The synthesizer runs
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
// `presets`: `count` of them, each bank * 256 + program.
EM_ASYNC_JS(char*, qorSynthOpen, (int sampleRate, const int* presets, int count), {
  const wanted = Array.from(HEAP32.subarray(presets >> 2, (presets >> 2) + count));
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
  explicit WebSynthesizer(const std::vector<MidiPreset>& presets) : presets_(presets) {}
  bool hasPresets(const std::vector<MidiPreset>& presets) const override {
    return std::includes(presets_.begin(), presets_.end(), presets.begin(), presets.end());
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
  std::vector<MidiPreset> presets_;  // in order (presetsPlayed's)
};

std::string takeText(char* text) {
  std::string s = text ? text : "";
  std::free(text);
  return s;
}

}  // namespace

// The page has one SoundFont; the driver's candidates (files of a Debian
// system) are not in the page's folder.
OpenedSynthesizer openSynthesizer(const std::vector<std::string>&,
                                  const std::vector<MidiPreset>& presets) {
  OpenedSynthesizer out;
  std::vector<int> wanted;
  for (const MidiPreset& p : presets) wanted.push_back(p.bank * 256 + p.program);
  out.error = takeText(qorSynthOpen(kSampleRate, wanted.data(), static_cast<int>(wanted.size())));
  if (!out.error.empty()) return out;
  out.soundFont = takeText(qorSynthSoundFont());
  out.synth = std::make_unique<WebSynthesizer>(presets);
  return out;
}

}  // namespace qor
