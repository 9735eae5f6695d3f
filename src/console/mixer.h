#pragma once
// The console's sound: the speaker's note queue, the bell and the MIDI
// synthesizer mixed into one mono stream. A pure renderer: it produces N
// frames on demand and keeps no clock of its own, so tests call it offline.
#include <mutex>

#include "console/audio_source.h"

namespace qor {

class Speaker;

class Mixer : public AudioSource {
 public:
  explicit Mixer(Speaker& speaker) : speaker_(speaker) {}
  void render(float* out, int frames) override;
  // The MIDI synthesizer's output, mixed under the speaker (null: none).
  void setMidiSource(AudioSource* midi) {
    std::lock_guard<std::mutex> hold(mutex_);
    midi_ = midi;
  }
  std::mutex& mutex() { return mutex_; }

 private:
  Speaker& speaker_;
  AudioSource* midi_ = nullptr;
  std::mutex mutex_;
};

}  // namespace qor
