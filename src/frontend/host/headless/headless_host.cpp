#include "frontend/host/headless/headless_host.h"

#include "frontend/host/volume_keys.h"

#include <algorithm>
#include <cmath>

#include "console/keyboard.h"

namespace qor {

HeadlessHost::HeadlessHost(double startTimeOfDay, const KeyScript& script, double keyGap)
    : start_(startTimeOfDay) {
  double t = 0;
  for (const ScriptKey& k : script.keys) {
    t += k.waitBefore + keyGap;
    keyTimes_.push_back(t);
    keyTexts_.push_back(k.key);
  }
  // Used up after the last key; the run goes on through a trailing wait and
  // one more second.
  endTime_ = t + script.trailingWait + 1.0;
}

// The keys are a sink: their texts are moved out.
HeadlessHost::HeadlessHost(double startTimeOfDay,
                           // NOLINTNEXTLINE(performance-unnecessary-value-param)
                           std::vector<std::pair<double, std::string>> timedKeys, double endTime)
    : start_(startTimeOfDay), endTime_(endTime) {
  for (auto& [t, key] : timedKeys) {
    keyTimes_.push_back(t);
    keyTexts_.push_back(std::move(key));
  }
}

double HeadlessHost::timeOfDay() { return std::fmod(start_ + t_, 86400.0); }

void HeadlessHost::pumpInput(KeyBuffer& keys) {
  while (next_ < keyTimes_.size() && keyTimes_[next_] <= t_) {
    if (!volume_ || !volume_->take(keyTexts_[next_]))
      keys.push(keyTexts_[next_]);  // a full buffer drops the key, as on a PC
    ++next_;
  }
}

void HeadlessHost::waitUntil(double deadline) {
  double target = deadline;
  if (next_ < keyTimes_.size())
    target = std::min(target, keyTimes_[next_]);
  else
    target = std::min(target, endTime_);
  if (target > t_) advanceTo(target);
  if (next_ >= keyTimes_.size() && t_ >= endTime_) throw ScriptEnded{};
}

void HeadlessHost::advanceTo(double t) {
  t_ = t;
  if (!audio_) return;
  const long long due = static_cast<long long>(std::floor(t_ * kSampleRate));
  if (!sink_) {
    // Nobody listens: the queue and the music move on, nothing is rendered.
    while (framesRendered_ < due) {
      const int n = static_cast<int>(std::min<long long>(1 << 30, due - framesRendered_));
      audio_->skip(n);
      framesRendered_ += n;
    }
    return;
  }
  float buf[4800];
  while (framesRendered_ < due) {
    const int n = static_cast<int>(std::min<long long>(4800, due - framesRendered_));
    audio_->render(buf, n);
    sink_(buf, n);
    framesRendered_ += n;
  }
}

void HeadlessHost::present(const TextScreen&, const DisplayState&) { ++presents_; }

void HeadlessHost::crtWrite(int reg, int value) {
  if (reg == 8 && crtWrites_.size() < 40000) crtWrites_.push_back(value);
}

}  // namespace qor
