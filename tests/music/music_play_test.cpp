// MIDI music inside play: the help screen restarts it before the first
// crossing, and speaker effects are silent while it plays.
#include <gtest/gtest.h>

#include <filesystem>

#include "frontend/midi/midi_driver.h"
#include "music/midi_client.h"
#include "play/play.h"
#include "support/game_run.h"
#include "support/play_rig.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"

namespace qor {
namespace {

const std::string kDemoTune = std::string(QOR_BINARY_DIR) + "/worlds/DEMO.MID";

TEST(MusicInPlay, HelpRestartsTheMusicBeforeTheFirstCrossingWhileMStoppedIt) {
  test::TempDir dir;
  std::filesystem::copy_file(kDemoTune, dir.path() / "DEMO.MID");
  dir.write("W.QOR", test::makeWorld({"", "", "    @"}, {}, {}));
  // Music and speaker chosen; M stops the music, help opens and closes.
  test::GameRun r =
      test::runGame(dir.str(), {"W"}, "DEMO{Enter} kcyy {wait 2}m{wait 1}h{Enter}{wait 3}");
  EXPECT_EQ(r.status, 0);
  const GameState& s = r.state();
  EXPECT_EQ(s.musicEnabled, 1);
  EXPECT_EQ(s.musicStopped, 1);   // the M key's toggle is untouched
  EXPECT_NE(s.midiStartTime, 0);  // but the redraw started the music again
  EXPECT_EQ(s.exitWord, "");
  EXPECT_EQ(r.text(14, 65, 16), " Start Music    ");
  EXPECT_NE(r.text(5, 71, 4), "   0");  // the sidebar's clock runs
}

TEST(MusicInPlay, EffectsAreSilentWhileTheMusicPlaysAndSoundAgainAfterItStops) {
  test::TempDir dir;
  std::filesystem::copy_file(kDemoTune, dir.path() / "DEMO.MID");
  test::ScopedCwd cwd(dir.path());
  test::PlayRig rig;
  MidiDriver driver(rig.g().console, "");
  driver.install();
  rig.board(1, {"", "  @gg"});
  rig.s().speakerEnabled = 1;
  rig.s().musicEnabled = 1;
  midiLoad(rig.g(), "DEMO");
  rig.draw();  // the first draw starts the music
  ASSERT_NE(rig.s().midiStartTime, 0);
  rig.g().console.idleFor(1.0);
  rig.press(test::kRight);
  EXPECT_EQ(rig.s().gems, 1);
  EXPECT_TRUE(rig.queued().empty());

  midiStop(rig.g());
  rig.press(test::kRight);
  EXPECT_EQ(rig.s().gems, 2);
  EXPECT_EQ(rig.queued(), test::entriesOf({"MBO2L32>c<gec"}));
}

}  // namespace
}  // namespace qor
