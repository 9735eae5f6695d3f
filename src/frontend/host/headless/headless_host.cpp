/*
 * Runs the game on a virtual clock that stands still until waitUntil or runTo moves it. Every
 * constructor ends up with a key feed and takes one key ahead from it. pumpInput hands over the
 * keys whose time has come, and waitUntil jumps no further than the next of them. Each jump goes
 * through advanceTo, which brings the audio source to the same moment.
 */
#include "frontend/host/headless/headless_host.h"

#include "frontend/host/volume_keys.h"

#include <algorithm>
#include <cmath>

#include "console/keyboard.h"

namespace qor {

namespace {

// Keys from a list, in its order.
HeadlessHost::KeyFeed listFeed(std::vector<std::pair<double, std::string>> keys) {
  return [keys = std::move(keys), next = size_t{0}](double& at, std::string& key) mutable {
    if (next >= keys.size()) return false;
    at = keys[next].first;
    key = std::move(keys[next].second);
    ++next;
    return true;
  };
}

std::vector<std::pair<double, std::string>> scriptKeys(const KeyScript& script, double keyGap,
                                                       double& end) {
  std::vector<std::pair<double, std::string>> keys;
  double t = 0;
  for (const ScriptKey& k : script.keys) {
    // The gap comes before the first key too: with a gap of 0.1, "{wait 2}ab" types at 2.1 and
    // 2.2.
    t += k.waitBefore + keyGap;
    keys.emplace_back(t, k.key);
  }
  // Used up after the last key; the run goes on through a trailing wait and
  // one more second.
  end = t + script.trailingWait + 1.0;
  return keys;
}

}  // namespace

HeadlessHost::HeadlessHost(double startTimeOfDay, const KeyScript& script, double keyGap)
    : start_(startTimeOfDay) {
  feed_ = listFeed(scriptKeys(script, keyGap, endTime_));
  haveNext_ = feed_(nextAt_, nextKey_);
}

HeadlessHost::HeadlessHost(double startTimeOfDay,
                           // NOLINTNEXTLINE(performance-unnecessary-value-param)
                           std::vector<std::pair<double, std::string>> timedKeys, double endTime)
    : HeadlessHost(startTimeOfDay, listFeed(std::move(timedKeys)), endTime) {}

HeadlessHost::HeadlessHost(double startTimeOfDay, KeyFeed next, double endTime)
    : start_(startTimeOfDay), endTime_(endTime), feed_(std::move(next)) {
  // One key is held ahead so that waitUntil knows where to stop.
  haveNext_ = feed_(nextAt_, nextKey_);
}

// Wraps at midnight: a start of 86390 and 20 seconds of play give 10.
double HeadlessHost::timeOfDay() { return std::fmod(start_ + t_, 86400.0); }

void HeadlessHost::pumpInput(KeyBuffer& keys) {
  while (haveNext_ && nextAt_ <= t_) {
    if (!volume_ || !volume_->take(nextKey_))
      keys.push(nextKey_);  // a full buffer drops the key, as on a PC
    haveNext_ = feed_(nextAt_, nextKey_);
  }
}

void HeadlessHost::waitUntil(double deadline) {
  // The end time counts only once the feed is empty. A key already due stops the clock from moving
  // until pumpInput takes it.
  const double target = std::min(deadline, haveNext_ ? nextAt_ : endTime_);
  if (target > t_) advanceTo(target);
  if (!haveNext_ && t_ >= endTime_) throw ScriptEnded{};
}

void HeadlessHost::advanceTo(double t) {
  t_ = t;
  if (!audio_) return;
  // Counted from the start rather than per step, so rounding never adds up.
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
  // Only register 8 is recorded, and at most 40000 writes of it.
  if (reg == 8 && crtWrites_.size() < 40000) crtWrites_.push_back(value);
}

}  // namespace qor
