// Watching a replay at its recorded pace with the player's controls:
// paused, faster, hurried on to a moment ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "console/keyboard.h"
#include "frontend/record/recording.h"

namespace qor {
namespace {

// Real time that passes only in waits, as much as each asks for.
class StepClock : public Host {
 public:
  double t = 0;
  double now() override { return t; }
  double timeOfDay() override { return 43200 + t; }
  void pumpInput(KeyBuffer&) override {}
  void waitUntil(double deadline) override { t = std::max(t, deadline); }
  void present(const TextScreen&, const DisplayState&) override {}
};

// Keys recorded 1, 2 and 3 seconds into the run, each before its poll.
Recording threeKeys() {
  Recording rec;
  rec.host = "terminal";
  for (int i = 1; i <= 3; ++i) rec.keys.push_back({i, static_cast<double>(i), "x"});
  return rec;
}

// The real times the keys reach the game.
std::vector<double> keyTimes(ReplayHost& replay, StepClock& clock) {
  std::vector<double> at;
  KeyBuffer keys;
  for (int poll = 1; poll <= 3; ++poll) {
    replay.gameKeyPoll();
    replay.pumpInput(keys);
    while (keys.take()) at.push_back(clock.t);
  }
  return at;
}

TEST(ReplayWatching, PauseSpeedAndHurryMoveTheRecordedPace) {
  using Wish = ReplayWish;
  const struct {
    const char* what;
    std::function<Wish(double)> wish;
    std::vector<double> want;
  } kCases[] = {
      {"four times as fast",
       [](double) {
         return Wish{false, 4, -1};
       },
       {0.25, 0.5, 0.75}},
      {"paused until 5 s",
       [](double t) {
         return Wish{t < 5, 1, -1};
       },
       {6, 7, 8}},
      {"hurried to 2.5 s",
       [](double) {
         return Wish{false, 1, 2.5};
       },
       {0, 0, 0.5}},
      {"four times as fast from 1.5 s",
       [](double t) {
         return Wish{false, t < 1.5 ? 1.0 : 4.0, -1};
       },
       {1, 1.625, 1.875}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    StepClock clock;
    ReplayHost replay(clock, threeKeys(), ReplayHost::Pace::recorded);
    double lastAt = -1, lastLength = -1;
    replay.setWatch([&](double at, double length) {
      lastAt = at;
      lastLength = length;
      return c.wish(clock.t);
    });
    const std::vector<double> got = keyTimes(replay, clock);
    ASSERT_EQ(got.size(), 3u);
    // The controls are asked every tenth of a second at least.
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.want[i], 0.11) << "key " << i + 1;
    EXPECT_EQ(lastLength, 3.0);
    EXPECT_GE(lastAt, 2.9);
  }
  // Without controls: --replay-from's hurry, then the recorded pace.
  StepClock clock;
  ReplayHost replay(clock, threeKeys(), ReplayHost::Pace::recorded, 2.0);
  replay.hurryTo(2.5);
  const std::vector<double> got = keyTimes(replay, clock);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1], 0);
  EXPECT_DOUBLE_EQ(got[2], 0.25);
}

}  // namespace
}  // namespace qor
