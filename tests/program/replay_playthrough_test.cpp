// The stored playthroughs (tests/playthroughs): real runs recorded in the
// terminal host with random key timing, replayed headless; the last screen
// and state must be the ones stored with them. A change of behaviour fails
// here with the first cell or field that differs; when the change is meant,
// tools/playthroughs.sh dumps writes the stored dumps again.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/host.h"
#include "frontend/app/program_setup.h"
#include "frontend/app/recorded_run.h"
#include "frontend/media/dumps.h"
#include "frontend/midi/midi_driver.h"
#include "frontend/record/recording.h"
#include "shell/shell.h"
#include "support/dump_diff.h"
#include "support/playthroughs.h"
#include "support/temp_dir.h"
#include "world/game.h"

namespace qor::test {
namespace {

using test::readFile;

namespace fs = std::filesystem;

class Playthrough : public ::testing::TestWithParam<std::string> {};

TEST_P(Playthrough, ReplaysToItsStoredScreenAndState) {
  const std::string name = GetParam();
  TempDir dir;
  fs::copy_file(kStored / (name + ".rec"), dir.path() / "run.rec");
  const std::string cmd = "cd '" + dir.str() +
                          "' && '" QOR_BINARY_DIR
                          "/qor' --frontend=headless --audio=none --replay=run.rec "
                          "--record=again.rec --screen-dump=last.cells --state-dump=last.json "
                          ">out.txt 2>err.txt";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  // The recorded run's exit status: the exit screen's, or Ctrl-C's where the
  // run was ended that way to keep the last picture of play.
  std::string error;
  const auto rec = parseRecording(readFile(kStored / (name + ".rec")), error);
  ASSERT_TRUE(rec) << error;
  EXPECT_EQ(WEXITSTATUS(rc), rec->endStatus.value_or(0)) << dir.read("err.txt");
  EXPECT_EQ(dir.read("err.txt"), "");
  const std::string cells =
      firstCellDifference(dir.read("last.cells"), readFile(kStored / (name + ".cells")));
  EXPECT_TRUE(cells.empty()) << name << ": the last screen differs at " << cells;
  const std::string field =
      firstFieldDifference(dir.read("last.json"), readFile(kStored / (name + ".json")));
  EXPECT_TRUE(field.empty()) << name << ": the last state differs at " << field;
  // Recorded again as it replayed, it replays the same way: to the same
  // end, status and all.
  const int again = std::system(("cd '" + dir.str() +
                                 "' && '" QOR_BINARY_DIR
                                 "/qor' --frontend=headless --audio=none --replay=again.rec "
                                 ">out.txt 2>err.txt")
                                    .c_str());
  ASSERT_TRUE(WIFEXITED(again));
  EXPECT_EQ(WEXITSTATUS(again), rec->endStatus.value_or(0)) << dir.read("err.txt");
  EXPECT_EQ(dir.read("err.txt"), "");
}

// Hands everything on to the host below and notes every picture that shows
// anything on row 25, or the cursor there.
class Row25Watch : public HostLayer {
 public:
  explicit Row25Watch(Host& inner) : HostLayer(inner) {}
  void present(const TextScreen& screen, const DisplayState& display) override {
    ++presents;
    for (const Page& page : screen.pages)
      for (const Cell& c : page[kRows - 1])
        if ((c.ch != 32 && c.ch != 0 && c.ch != 255) || (c.attr & 0x70) != 0) ++withRow25;
    if (display.cursorVisible && display.cursorRow == kRows) ++withRow25;
    inner_.present(screen, display);
  }
  int presents = 0;
  int withRow25 = 0;
};

// The terminal host asks for 24 lines only because nothing the game shows
// (title, questions, play, help, pause, the cheat console, the exit text)
// ever reaches row 25.
TEST_P(Playthrough, NoScreenHoldsAnythingOnRow25) {
  const std::string name = GetParam();
  TempDir dir;
  const fs::path here = fs::current_path();
  fs::current_path(dir.path());
  Options o;
  o.replay = (kStored / (name + ".rec")).string();
  o.audio = AudioMode::None;
  int status = 0;
  const auto rec = openReplay(o, status);
  ASSERT_TRUE(rec) << status;
  ReplayHosts hosts = headlessReplay(*rec);
  Row25Watch watch(*hosts.replay);
  {
    Game game(watch, o.args);
    game.answers = startupAnswers(o);
    MidiDriver midiDriver(game.console, o.soundfont);
    midiDriver.setRealtime(false);
    midiDriver.install();
    try {
      startupMain(game);
    } catch (const ProgramExit&) {
    } catch (const ScriptEnded&) {
    }
    game.console.closeWorldFile();
    // The run went where it was recorded to go.
    const std::string cells = firstCellDifference(screenCells(game.console.screen().visible()),
                                                  readFile(kStored / (name + ".cells")));
    EXPECT_TRUE(cells.empty()) << cells;
  }
  fs::current_path(here);
  EXPECT_GT(watch.presents, 20);
  EXPECT_EQ(watch.withRow25, 0) << "pictures with something on row 25";
}

INSTANTIATE_TEST_SUITE_P(Stored, Playthrough, ::testing::ValuesIn(playthroughs()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           std::string n = p.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
}  // namespace qor::test
