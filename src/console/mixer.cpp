#include "console/mixer.h"

#include <algorithm>

#include "console/speaker.h"

namespace qor {

void Mixer::render(float* out, int frames) {
  std::fill(out, out + frames, 0.0f);
  std::lock_guard<std::mutex> hold(mutex_);
  if (midi_) midi_->render(out, frames);
}

}  // namespace qor
