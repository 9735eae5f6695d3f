#include "frontend/audio/sound_device.h"

namespace qor {

// A build with the headless host alone plays in virtual time: no device.
std::unique_ptr<AudioOutput> openSoundDevice(AudioSource&) { return nullptr; }

}  // namespace qor
