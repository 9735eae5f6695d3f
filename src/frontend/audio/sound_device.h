#pragma once
// The sound device behind --audio=auto (SDL's audio, loaded on the output's
// own thread when a real-time host first plays): null where no device opens,
// and always in a build without a real-time host.
#include <memory>

#include "console/audio_source.h"
#include "frontend/audio/audio_output.h"

namespace qor {

// What the device pulls at a time: 10 ms at 48 kHz.
constexpr int kBufferFrames = 480;
// What it pulls at a time while music alone sounds: 200 ms.
constexpr int kMusicBufferFrames = kSampleRate / 5;
// How long a source must have been resting before its output stops
// pulling: the tails of the speaker's filter and of the limiter have died
// away by then, and a tune right after another does not stop the device.
constexpr int kRestAfterFrames = kSampleRate / 5;  // 200 ms

std::unique_ptr<AudioOutput> openSoundDevice(AudioSource& source);

}  // namespace qor
