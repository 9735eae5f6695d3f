#pragma once
// F7 and F8 lower and raise the effects, F9 and F10 the music (and so do F5
// and F6, which terminals leave alone where some keep F10 for their menu),
// by 10 each time within 0..100; the hosts take these keys before the game
// sees them and show the new level for a moment.
#include <string>

namespace qor {

class Mixer;

class VolumeKeys {
 public:
  VolumeKeys(int music, int effects) : music_(music), effects_(effects) {}
  // The levels go to `mixer` now and at every change.
  void attach(Mixer& mixer);
  // True when `key` (a PC key text) is one of the four: the level is
  // changed, given to the mixer at once, and notice() tells it.
  bool take(const std::string& key);
  // Both levels set by other means (the page's sliders), given to the
  // mixer at once; not counted as changed by the keys.
  void set(int music, int effects);
  int music() const { return music_; }
  int effects() const { return effects_; }
  // Whether a key changed a level in this run.
  bool used() const { return used_; }
  // "Music 70%" or "Effects 30%": the last level changed.
  const std::string& notice() const { return notice_; }

 private:
  void apply();
  Mixer* mixer_ = nullptr;
  int music_, effects_;
  bool used_ = false;
  std::string notice_;
};

// How long the notice stands, in seconds.
inline constexpr double kVolumeNoticeSeconds = 1.0;

}  // namespace qor
