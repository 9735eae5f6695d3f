// The MIDI driver's synthesizer on the web page: FluidSynth's, compiled for
// the web (js-synthesizer's libfluidsynth), loaded with the site's
// SoundFont by the page when the first tune starts. The synthesizer runs
// in a module of its own beside the game's; the calls cross by number, the
// samples by copy (page.js, Module.qorPage.synth*).
#include <emscripten.h>

#include <cstdlib>
#include <memory>

#include "console/audio_source.h"
#include "frontend/midi/synthesizer.h"

// clang-format off
EM_ASYNC_JS(char*, qorSynthOpen, (int sampleRate), {
  const why = await Module.qorPage.synthOpen(sampleRate);
  return why ? Module.qorPage.cString(why) : 0;
});
EM_JS(void, qorSynthMessage, (int kind, int channel, int a, int b), {
  Module.qorPage.synthMessage(kind, channel, a, b);
});
EM_JS(void, qorSynthSysex, (const uint8_t* data, int length), {
  Module.qorPage.synthSysex(HEAPU8.subarray(data, data + length));
});
EM_JS(void, qorSynthWrite, (int frames, float* left, float* right), {
  Module.qorPage.synthWrite(frames, left, right);
});
EM_JS(const char*, qorSynthSoundFont, (), { return Module.qorPage.cString(Module.qorPage.synthSoundFont()); });
// clang-format on

namespace qor {

namespace {

// The message kinds page.js knows.
enum Kind {
  kNoteOn,
  kNoteOff,
  kKeyPressure,
  kControl,
  kProgram,
  kChannelPressure,
  kPitchBend,
  kReset
};

class WebSynthesizer : public Synthesizer {
 public:
  void noteOn(int channel, int key, int velocity) override {
    qorSynthMessage(kNoteOn, channel, key, velocity);
  }
  void noteOff(int channel, int key) override { qorSynthMessage(kNoteOff, channel, key, 0); }
  void keyPressure(int channel, int key, int value) override {
    qorSynthMessage(kKeyPressure, channel, key, value);
  }
  void controlChange(int channel, int control, int value) override {
    qorSynthMessage(kControl, channel, control, value);
  }
  void programChange(int channel, int program) override {
    qorSynthMessage(kProgram, channel, program, 0);
  }
  void channelPressure(int channel, int value) override {
    qorSynthMessage(kChannelPressure, channel, value, 0);
  }
  void pitchBend(int channel, int value) override {
    qorSynthMessage(kPitchBend, channel, value, 0);
  }
  void sysex(const uint8_t* data, int length) override { qorSynthSysex(data, length); }
  void reset() override { qorSynthMessage(kReset, 0, 0, 0); }
  void write(int frames, float* left, float* right) override { qorSynthWrite(frames, left, right); }
};

std::string takeText(char* text) {
  std::string s = text ? text : "";
  std::free(text);
  return s;
}

}  // namespace

// The page has one SoundFont; the driver's candidates (files of a Debian
// system) are not in the page's folder.
OpenedSynthesizer openSynthesizer(const std::vector<std::string>&) {
  OpenedSynthesizer out;
  out.error = takeText(qorSynthOpen(kSampleRate));
  if (!out.error.empty()) return out;
  out.soundFont = takeText(const_cast<char*>(qorSynthSoundFont()));
  out.synth = std::make_unique<WebSynthesizer>();
  return out;
}

}  // namespace qor
