#pragma once
// The sound device behind --audio=auto, opened on the output's own thread
// when a real-time host first plays: the sound server's own stream
// (libpulse, loaded then) where a pulse server answers, else SDL's audio
// (also loaded then); null where neither opens, and always in a build
// without a real-time host.
#include <memory>

#include "console/audio_source.h"
#include "frontend/audio/audio_output.h"

namespace qor {

// What the device pulls at a time: 10 ms at 48 kHz.
constexpr int kBufferFrames = 480;
// What SDL's device pulls at a time while music alone sounds: 200 ms.
constexpr int kMusicBufferFrames = kSampleRate / 5;
// How long a source must have been resting before its output stops
// pulling: the tails of the speaker's filter and of the limiter have died
// away by then, and a tune right after another does not stop the device.
constexpr int kRestAfterFrames = kSampleRate / 5;  // 200 ms
// How long music must sound alone on the small buffers before it moves to
// the large ones.
constexpr int kMusicAloneFrames = kSampleRate;

// What a device's pulls tell its keeper (one thread pulls): the source has
// rested long enough for the device to stop, an effect joins the music on
// the large buffers, or music has sounded alone long enough on the small
// ones to move to the large.
class PullWatch {
 public:
  // The source has rested long enough for the device to stop.
  bool rested() const { return quiet_ >= kRestAfterFrames; }
  // A new stream or device: nothing seen yet.
  void reset() {
    quiet_ = 0;
    musicAlone_ = 0;
  }
  // After `frames` were rendered from `source` (on the large buffers or
  // not): true when the keeper should look again.
  bool pulled(AudioSource& source, int frames, bool large) {
    bool look = false;
    const bool resting = source.resting();
    if (!resting) quiet_ = 0;
    if (resting && quiet_ < kRestAfterFrames) {
      quiet_ += frames;
      look = quiet_ >= kRestAfterFrames;
    }
    const bool musicAlone = !resting && source.musicAlone();
    if (large && !resting && !musicAlone) look = true;
    // Music that goes on alone for a while (it started with the device
    // open for an effect, or within the rest of one) moves to the large
    // buffers.
    if (large || !musicAlone) {
      musicAlone_ = 0;
    } else if (musicAlone_ < kMusicAloneFrames) {
      musicAlone_ += frames;
      look = look || musicAlone_ >= kMusicAloneFrames;
    }
    return look;
  }

 private:
  int quiet_ = 0;       // frames rendered since the source was last seen sounding
  int musicAlone_ = 0;  // frames rendered since music began to sound alone
};

std::unique_ptr<AudioOutput> openSoundDevice(AudioSource& source);
// The two devices behind it (null: none opens).
std::unique_ptr<AudioOutput> openPulseDevice(AudioSource& source);
std::unique_ptr<AudioOutput> openSdlDevice(AudioSource& source);

}  // namespace qor
