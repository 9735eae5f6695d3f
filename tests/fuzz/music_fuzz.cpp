// Any bytes as the speaker's music strings and tones: a string plays or
// ends the game with error 5 (the illegal-call hook), never hangs, and the
// queue never holds more than it can; tones outside 37..32767 Hz or
// 0..65535 ticks are error 5 as well.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "console/speaker.h"
#include "fuzz_check.h"

using namespace qor;
using qor::fuzz::require;

namespace {

struct IllegalCall {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Speaker* self = nullptr;
  long waits = 0;
  // Waiting for room lets one music tick pass: the queue moves on.
  Speaker speaker(Speaker::Hooks{[&] {
                                   require(++waits < 10'000'000, "the queue never makes room");
                                   self->tick();
                                 },
                                 [] { throw IllegalCall{}; }});
  self = &speaker;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    if (data[0] & 1) {
      // Tones: 2 bytes of frequency, 2 of clock ticks (with a fraction from
      // the fifth), as many as there are.
      for (size_t i = 0; i + 5 <= rest.size(); i += 5) {
        int16_t f;
        uint16_t t;
        std::memcpy(&f, rest.data() + i, 2);
        std::memcpy(&t, rest.data() + i + 2, 2);
        const float ticks = static_cast<float>(t) + static_cast<float>(rest[i + 4]) / 256.0f;
        speaker.playTone(f, ticks);
        require(speaker.pending().size() <= static_cast<size_t>(Speaker::kQueueSize),
                "the queue holds at most its size");
      }
    } else {
      // Music strings, split at line breaks, one after the other (the
      // settings carry over).
      size_t start = 0;
      while (start <= rest.size()) {
        size_t end = rest.find('\n', start);
        if (end == std::string_view::npos) end = rest.size();
        speaker.playMusic(rest.substr(start, end - start));
        require(speaker.pending().size() <= static_cast<size_t>(Speaker::kQueueSize),
                "the queue holds at most its size");
        const Speaker::Settings s = speaker.settings();
        require(s.octave >= 0 && s.octave <= 6, "the octave stays in 0..6");
        require(s.length >= 1 && s.length <= 64, "the length stays in 1..64");
        require(s.tempo >= 32 && s.tempo <= 255, "the tempo stays in 32..255");
        start = end + 1;
      }
    }
  } catch (const IllegalCall&) {
  }
  float out[512];
  speaker.render(out, 512);
  for (float v : out) require(v >= -1.0f && v <= 1.0f, "samples stay in -1..1");
  return 0;
}
