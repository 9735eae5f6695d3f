// The game's rests: with nothing that can change without a key it waits for
// a key alone, and where time matters it wakes only when its next pass
// differs. A run that rests shows the same pictures at the same moments,
// and ends in the same state, as one whose waits all end at the next clock
// tick (as the game's every busy wait once did).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "console/console.h"
#include "frontend/media/dumps.h"
#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"

namespace qor {
namespace {

struct Wait {
  double at, deadline;
};

// A headless host that notes every wait and every picture; with `everyTick`
// no wait goes past the next clock tick.
class WaitWatch : public HeadlessHost {
 public:
  WaitWatch(const std::string& keys, double clock, bool everyTick)
      : HeadlessHost(clock, test::scriptOf(keys)), everyTick_(everyTick) {}

  void waitUntil(double deadline) override {
    if (everyTick_) {
      const double tod = timeOfDay();
      const double next = (std::floor(tod * kTimerHz) + 1.0) / kTimerHz;
      deadline = std::min(deadline, now() + (next - tod) + 1e-7);
    }
    waits.push_back({now(), deadline});
    HeadlessHost::waitUntil(deadline);
  }
  void present(const TextScreen& screen, const DisplayState& display) override {
    pictures.emplace_back(now(), screen.visible());
    HeadlessHost::present(screen, display);
  }

  std::vector<Wait> waits;
  std::vector<std::pair<double, Page>> pictures;

 private:
  bool everyTick_;
};

struct Watched {
  std::vector<Wait> waits;
  std::vector<std::pair<double, Page>> pictures;
  std::string state;
  double end = 0;
};

// The state dump without midiTimeShown: between two passes of a rest
// while music plays it holds the clock of the last pass that ran, where a
// game looking on every tick has a later one. Nothing reads it meanwhile.
std::string stateWithoutShownTime(const test::GameRun& r) {
  std::string json = stateJson(r.state(), r.game->console.screen());
  const size_t at = json.find("\"midiTimeShown\"");
  return at == std::string::npos ? json : json.erase(at, json.find('\n', at) - at);
}

Watched watch(const std::string& keys, double clock, bool everyTick) {
  // One folder for every run: the listings show its name.
  static const test::TempDir dir;
  static const bool made = [] {
    std::filesystem::copy_file(std::string(QOR_BINARY_DIR) + "/worlds/DEMO.MID",
                               dir.path() / "DEMO.MID");
    dir.write("W.QOR", test::makeWorld({"", "", "    @", "", "      #"}, {}, {}));
    return true;
  }();
  (void)made;
  test::GameRun r =
      test::runGame(dir.str(), {"W"}, std::make_unique<WaitWatch>(keys, clock, everyTick));
  auto& host = static_cast<WaitWatch&>(*r.host);
  return {host.waits, host.pictures, stateWithoutShownTime(r), host.now()};
}

// The waits that began in the last `seconds` of the run.
long waitsInLast(const Watched& w, double seconds) {
  return std::count_if(w.waits.begin(), w.waits.end(),
                       [&](const Wait& x) { return x.at > w.end - seconds; });
}

TEST(Rest, TheRunsLookTheSameAsWhenTheGameLookedOnEveryTick) {
  struct Case {
    const char* what;
    const char* keys;
    double clock;
    bool music;
  };
  const Case cases[] = {
      {"shots, pause, help and the cheat console, no music",
       "DEMO{Enter} kcny {Right} {wait 0.2}{Down}{Down}{Left}{Right} {wait 4}"
       "p{wait 2}x{wait 1}h{Up}{wait 1}{Enter}{wait 0.5}?ammo{Enter}{Left} {wait 10}",
       test::kNoon, false},
      {"music on, stopped and started, a help screen held over a second",
       "DEMO{Enter} kcyy {wait 3.3}{Right} {wait 2}m{wait 2}m{wait 2.7}h{wait 1.6}{Enter}"
       "{wait 3}",
       test::kNoon, true},
      {"music and a shot across midnight", "DEMO{Enter} kcyy {wait 2}{Right} {wait 5}", 86400 - 4.2,
       true},
  };
  for (const Case& c : cases) {
    if (c.music && !QOR_HAVE_MIDI) continue;  // no synthesizer: the music does not start
    SCOPED_TRACE(c.what);
    const Watched rested = watch(c.keys, c.clock, false);
    const Watched ticked = watch(c.keys, c.clock, true);
    EXPECT_EQ(rested.state, ticked.state);
    EXPECT_EQ(rested.end, ticked.end);
    ASSERT_EQ(rested.pictures.size(), ticked.pictures.size());
    for (size_t i = 0; i < rested.pictures.size(); ++i) {
      EXPECT_NEAR(rested.pictures[i].first, ticked.pictures[i].first, 1e-6) << "picture " << i;
      const Page &a = rested.pictures[i].second, &b = ticked.pictures[i].second;
      if (screenText(a).find("Bytes free") != std::string::npos) continue;  // a shared disk
      for (int row = 0; row < kRows; ++row)
        EXPECT_TRUE(a[row] == b[row])
            << "picture " << i << " row " << row + 1 << ": " << screenText(a).substr(row * 81, 80)
            << " | " << screenText(b).substr(row * 81, 80);
    }
    EXPECT_LT(rested.waits.size(), ticked.waits.size());
  }
}

TEST(Rest, AtRestTheGameWaitsForAKeyAloneAndWithMusicAboutTwiceASecond) {
  // No music, the shot long gone: the last 30 seconds are one wait, with
  // no deadline.
  const Watched still = watch("DEMO{Enter} kcny {Right} {wait 30}", test::kNoon, false);
  EXPECT_EQ(waitsInLast(still, 30), 0);
  EXPECT_TRUE(std::isinf(still.waits.back().deadline));
  EXPECT_LT(still.waits.back().at, still.end - 30);

  if (!QOR_HAVE_MIDI) return;  // no synthesizer: the music does not start
  // Music: the seconds shown change once a second, and the pass before the
  // second runs out keeps the count going.
  const Watched music = watch("DEMO{Enter} kcyn {wait 20}", test::kNoon, false);
  EXPECT_LE(waitsInLast(music, 10), 21);
  EXPECT_GE(waitsInLast(music, 10), 9);
}

}  // namespace
}  // namespace qor
