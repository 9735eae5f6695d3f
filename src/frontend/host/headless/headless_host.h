#pragma once
// The headless host: virtual time of day, keys from a script, no screen of
// its own (dumps are written at the end). Time passes only while the game
// waits, and then jumps straight to the next event, so runs are fast and
// give the same result every time.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/host.h"
#include "frontend/host/headless/key_script.h"

namespace qor {

class VolumeKeys;

class HeadlessHost : public Host {
 public:
  // `startTimeOfDay` in seconds since midnight; keys are typed `keyGap`
  // seconds apart.
  HeadlessHost(double startTimeOfDay, const KeyScript& script, double keyGap = 0.1);
  // Keys at given virtual times (seconds from the start, in order), used up
  // at `endTime`: the replay of a recorded headless run.
  HeadlessHost(double startTimeOfDay, std::vector<std::pair<double, std::string>> timedKeys,
               double endTime);
  // Keys one at a time from `next` (false when none is left), their times
  // in order, used up at `endTime`: a recorded headless run replayed from
  // its file as it goes.
  using KeyFeed = std::function<bool(double& at, std::string& key)>;
  HeadlessHost(double startTimeOfDay, KeyFeed next, double endTime);

  double now() override { return t_; }
  double timeOfDay() override;
  void pumpInput(KeyBuffer& keys) override;
  void waitUntil(double deadline) override;
  void present(const TextScreen& screen, const DisplayState& display) override;
  void crtWrite(int reg, int value) override;
  void setAudioSource(AudioSource* source) override { audio_ = source; }

  // Where rendered audio goes (a WAV writer); without one nothing is
  // rendered (the source skips), yet the speaker queue and the music move
  // on in virtual time all the same.
  void setAudioSink(std::function<void(const float*, int)> sink) { sink_ = std::move(sink); }

  // Lets virtual time run on to `t` (rendering the sound meanwhile), never
  // back; for a host that drives this one's clock from elsewhere.
  void runTo(double t) {
    if (t > t_) advanceTo(t);
  }

  // F7..F10 of the script change these levels and never reach the game.
  void setVolumeKeys(VolumeKeys* volume) { volume_ = volume; }

  // Seen by tests: how often the picture was presented, and its last state.
  int presents() const { return presents_; }
  const std::vector<int>& crtWrites() const { return crtWrites_; }
  bool scriptUsedUp() const { return !haveNext_; }

 private:
  void advanceTo(double t);

  double start_;
  double t_ = 0;
  double endTime_ = 0;
  KeyFeed feed_;
  bool haveNext_ = false;  // the next key, taken from the feed
  double nextAt_ = 0;
  std::string nextKey_;
  AudioSource* audio_ = nullptr;
  VolumeKeys* volume_ = nullptr;
  std::function<void(const float*, int)> sink_;
  long long framesRendered_ = 0;
  int presents_ = 0;
  std::vector<int> crtWrites_;
};

}  // namespace qor
