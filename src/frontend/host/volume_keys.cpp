#include "frontend/host/volume_keys.h"

#include <algorithm>

#include "console/keyboard.h"
#include "console/mixer.h"

namespace qor {

void VolumeKeys::attach(Mixer& mixer) {
  mixer_ = &mixer;
  apply();
}

void VolumeKeys::apply() {
  // Before attach() a key still changes its level, which attach() then delivers.
  if (mixer_)
    mixer_->setVolumes(static_cast<float>(music_) / 100.0f, static_cast<float>(effects_) / 100.0f);
}

void VolumeKeys::set(int music, int effects) {
  music_ = music;
  effects_ = effects;
  apply();
}

bool VolumeKeys::take(const std::string& key) {
  if (key.size() != 2 || key[0] != '\0') return false;
  const int code = static_cast<unsigned char>(key[1]);
  int f = code - scan::kF1 + 1;
  // F5 and F6 are the music's keys too, for terminals that keep F10 (or
  // F9) for themselves.
  if (f == 5 || f == 6) f += 4;
  if (f < 7 || f > 10) return false;
  int& level = f <= 8 ? effects_ : music_;
  level = std::clamp(level + (f % 2 == 1 ? -10 : 10), 0, 100);
  used_ = true;
  apply();
  notice_ = std::string(f <= 8 ? "Effects " : "Music ") + std::to_string(level) + "%";
  return true;
}

}  // namespace qor
