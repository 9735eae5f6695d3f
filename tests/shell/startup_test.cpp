// Start-up as a player meets it, and the main loop's key dispatch, through
// the headless host.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "shell/shell.h"
#include "support/game_run.h"
#include "support/temp_dir.h"

namespace qor {
namespace {

using test::GameRun;
using test::runGame;
using test::TempDir;

// Tests start-up and key handling at three depths. The Startup tests run the program in-process
// through runGame, in a temporary folder with scripted keys, and read the rows and state at the
// point where the script ran out. DispatchTest skips start-up and hands single keys to keyDispatch
// on a prepared Game. The Program tests launch the built executable through the shell and see only
// its exit status and the files it leaves. Screen rows are compared without their trailing blanks,
// which this helper strips.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(Startup, AsksForTheWorldThenTheMidiFileAfterListings) {
  TempDir dir;
  dir.write("A.QOR", "anything");
  dir.write("TUNE.MID", "");
  // The script stops after the world name, so the run ends at the MIDI prompt with both listings
  // still on screen, and running out of keys counts as status 0.
  GameRun r = runGame(dir.str(), {}, "A{Enter}");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(trimmed(r.row(1)), dir.str());
  // The listing pads the name to eight columns before the extension.
  EXPECT_EQ(trimmed(r.row(2)), "A       .QOR");
  EXPECT_NE(r.row(3).find("Bytes free"), std::string::npos);
  EXPECT_EQ(trimmed(r.row(4)), "Enter World File Name (No .QOR Extention)");
  EXPECT_EQ(trimmed(r.row(5)), "-->A");
  EXPECT_EQ(trimmed(r.row(6)), dir.str());
  EXPECT_EQ(trimmed(r.row(7)), "TUNE    .MID");
  EXPECT_EQ(trimmed(r.row(9)), "Enter MIDI File Name (No .MID Extention)");
  EXPECT_EQ(trimmed(r.row(10)), "-->");
  EXPECT_TRUE(r.game->console.display().cursorVisible);  // waiting at the prompt
}

TEST(Startup, WithoutAnyMidiFileTheMidiQuestionIsStillAsked) {
  TempDir dir;
  dir.write("A.QOR", "");
  GameRun r = runGame(dir.str(), {}, "A{Enter}");
  // The message takes the row where the file names would be, so the question stays on row 9 as in
  // the test above.
  EXPECT_EQ(trimmed(r.row(7)), "File not found");
  EXPECT_EQ(trimmed(r.row(9)), "Enter MIDI File Name (No .MID Extention)");
}

TEST(Startup, TitleTextAfterTheAnswersAndTheInitialState) {
  TempDir dir;
  dir.write("A.QOR", "");
  GameRun r = runGame(dir.str(), {}, "A{Enter}x{Enter}");
  EXPECT_EQ(r.status, 0);
  const char* title[] = {
      "QOR Beta v 0.4.2",
      "",
      nullptr,
      nullptr,
      nullptr,
      "",
      "WeeHee!!! EGAMODE fixed, no more black lines!",
      "",
      "Not exactly a Load/Restore interface, but there is a sound selection in this",
      "version!!!",
      "",
      "Enjoy!",
      "",
      "Press any key to start QOR"};
  for (int i = 0; i < 14; ++i) {
    // A nullptr row is not compared at all; an empty string requires the row to be blank.
    if (title[i]) {
      EXPECT_EQ(trimmed(r.row(i + 1)), title[i]) << "row " << i + 1;
    }
  }
  EXPECT_EQ(r.cell(1, 1).attr, 0x0F);  // bright white on black
  const GameState& s = r.state();
  EXPECT_EQ(s.health, 100);
  EXPECT_EQ(s.boardNumber, 1);
  EXPECT_EQ(s.helpTop, 4);
  EXPECT_EQ(s.midiVector, 129);
  // The script ends at the title, before the key that starts play, so the world is still waiting
  // to be loaded.
  EXPECT_EQ(s.worldLoadPending, 1);
  EXPECT_EQ(s.worldFileName, "A.QOR");
  // No such file exists in the folder: the answer is taken as typed, with the extension added and
  // its case kept.
  EXPECT_EQ(s.midiFileName, "x.MID");
}

TEST(Startup, CommandTailNamesTheWorld) {
  struct Case {
    std::vector<std::string> args;
    const char* worldFileName;
  };
  // The name is put in upper case and gets .QOR unless it already ends so. Another extension is
  // kept as part of the name, and so is a trailing blank.
  const Case cases[] = {
      {{"demo"}, "DEMO.QOR"},
      {{"demo.qor"}, "DEMO.QOR"},
      {{"demo.x"}, "DEMO.X.QOR"},
      {{"demo "}, "DEMO .QOR"},
  };
  for (const Case& k : cases) {
    TempDir dir;
    dir.write("demo.qor", "");
    GameRun r = runGame(dir.str(), k.args, "");
    EXPECT_EQ(r.state().worldFileName, k.worldFileName);
    // The MIDI listing is the first thing shown: no world prompt.
    EXPECT_EQ(trimmed(r.row(4)), "Enter MIDI File Name (No .MID Extention)");
  }
  TempDir dir;
  // An empty answer is accepted too and leaves just the extension.
  EXPECT_EQ(runGame(dir.str(), {"demo"}, "{Enter}").state().midiFileName, ".MID");
}

TEST(Startup, TypedWorldNameGetsTheExtensionAlways) {
  TempDir dir;
  GameRun r = runGame(dir.str(), {}, "b.qor{Enter}{Enter}");
  // Unlike a name from the command line, a typed one keeps its case and is not checked for an
  // extension it already has.
  EXPECT_EQ(r.state().worldFileName, "b.qor.QOR");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "b.qor.QOR"));  // created empty
}

TEST(Startup, VideoSetUpBeforeThePlay) {
  TempDir dir;
  dir.write("A.QOR", "");
  // The second of virtual time lets the main loop run far enough to draw the board, which
  // boardDrawn shows below.
  GameRun r = runGame(dir.str(), {"A"}, test::startKeys() + "{wait 1}");
  EXPECT_EQ(r.game->console.scanLines(), 350);
  EXPECT_EQ(r.state().outRegs.ax & 0xFF00, 0x0000);
  EXPECT_EQ(r.state().inRegs.ax, 0x0003);
  EXPECT_EQ(r.state().inRegs.bx, 0x0030);
  EXPECT_EQ(r.state().boardDrawn, 1);
}

// The dispatch of single keys, in-process: the player stands mid-board.
struct DispatchTest : ::testing::Test {
  HeadlessHost host{0, KeyScript{{{1, "x"}}, 5}};  // a key for an error report
  // Must stay below host, since members are built in order of declaration and the game is built on
  // the host.
  Game g{host};
  void SetUp() override {
    g.state.playerRow = 10;
    g.state.playerCol = 10;
    g.state.boardNumber = 1;
    g.state.boardDrawn = 1;
    g.state.worldLoadPending = 0;
  }
  void key(const std::string& k) {
    // Sets the key directly instead of going through the key buffer, so whatever a test pushes
    // there is left for waits inside the dispatch, such as the end of a pause.
    g.state.keyInput = k;
    keyDispatch(g);
  }
};

TEST_F(DispatchTest, LettersWithTheArrowCodesMoveUnlessTakenFirst) {
  struct Case {
    std::string key;
    float musicEnabled;
    int dRow, dCol;
  };
  // K and M have the character codes 75 and 77, the scan codes of the left and right arrows, so
  // they move the player; the small letters have other codes. H and P share the codes of up and
  // down but open the help and the pause first. The arrows need an explicit length of 2, because a
  // string built from a literal with a leading zero byte would come out empty.
  const Case cases[] = {
      {"K", 0, 0, -1},
      {"M", 0, 0, 1},
      {"k", 0, 0, 0},
      {"m", 0, 0, 0},
      {"H", 0, 0, 0},
      {"P", 0, 0, 0},
      {"h", 0, 0, 0},
      {"p", 0, 0, 0},
      {std::string("\0H", 2), 0, -1, 0},
      {std::string("\0P", 2), 0, 1, 0},
      {std::string("\0K", 2), 0, 0, -1},
      {std::string("\0M", 2), 0, 0, 1},
  };
  for (const Case& k : cases) {
    // The fixture sets up once per test, not per case, so the player is put back to 10,10 here
    // after the previous move.
    SetUp();
    g.state.musicEnabled = k.musicEnabled;
    host.pumpInput(g.console.keys());
    g.console.keys().push("x");   // the key that ends the pause
    g.console.keys().push("\r");  // and the one that closes the help screen
    key(k.key);
    // Most cases read neither key, and P reads just the first; leftovers would pile up for the
    // next case.
    g.console.keys().clear();
    EXPECT_EQ(g.state.playerRow, 10 + k.dRow) << int(k.key.back());
    EXPECT_EQ(g.state.playerCol, 10 + k.dCol) << int(k.key.back());
  }
}

TEST_F(DispatchTest, PauseSetsThePauseAndTheNextKeyEndsIt) {
  g.console.keys().push("q");  // any key ends the pause, Q too
  key("P");
  EXPECT_EQ(g.state.paused, 0);
  // The q was consumed by the pause and not dispatched, or the run would have ended with
  // ProgramExit.
  EXPECT_TRUE(g.console.keys().empty());
  // P has the code of the down arrow, so falling through to the movement would give row 11.
  EXPECT_EQ(g.state.playerRow, 10);
}

TEST_F(DispatchTest, QuietModeTogglesOnlyWithTheSpeakerChosen) {
  key("b");
  EXPECT_EQ(g.state.quietMode, 0);
  g.state.speakerEnabled = 1;
  key("b");
  EXPECT_EQ(g.state.quietMode, 1);
  key("B");
  EXPECT_EQ(g.state.quietMode, 0);
}

TEST_F(DispatchTest, MusicKeyStopsThenAFailedStartIsError201) {
  g.state.musicEnabled = 1;
  key("m");
  // This flag makes the next press a start instead of another stop.
  EXPECT_EQ(g.state.musicStopped, 1);
  EXPECT_EQ(g.state.playerCol, 10);
  try {
    key("M");  // nothing was loaded: the start fails
    FAIL() << "no error";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, 1);
  }
  // The report starts on the line below the cursor, which the tick left
  // after the player.
  std::string r;
  for (int c = 1; c <= 17; ++c) r += static_cast<char>(g.console.screen().at(0, 12, c).ch);
  EXPECT_EQ(r, "Unprintable error");
}

TEST_F(DispatchTest, QEndsTheRunNormally) { EXPECT_THROW(key("q"), ProgramExit); }

TEST(HeadlessRun, TwoMinutesOfGameTimeTakeWellUnderASecond) {
  TempDir dir;
  dir.write("A.QOR", "");
  const auto t0 = std::chrono::steady_clock::now();
  GameRun r = runGame(dir.str(), {"A"}, test::startKeys() + "{wait 120}");
  const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.status, 0);
  // The start keys take virtual time as well, so the clock ends beyond the 120 seconds waited.
  EXPECT_GT(r.host->now(), 120.0);
  EXPECT_LT(real, 5.0);  // generous: the goal is well under one second
}

// The real program: command-line errors and the dumps.
int runQor(const std::string& dir, const std::string& args) {
  // Changing folder first puts the dumps and both output files in the temporary folder. The
  // arguments reach the shell unquoted so that it splits them, which is why callers quote key
  // scripts themselves.
  const std::string cmd =
      "cd '" + dir + "' && '" QOR_BINARY_DIR "/qor' " + args + " >out.txt 2>err.txt";
  const int rc = std::system(cmd.c_str());
  // A program killed by a signal gives -1, which matches none of the expected statuses.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(Program, BadOptionsAndScriptsAreRefusedWithStatus2) {
  TempDir dir;
  for (const char* args : {"--nope", "--clock=25:00:00", "--key-gap=x", "--screen-dump=a.bmp",
                           "--frontend=headless --keys='{Bogus}'"}) {
    EXPECT_EQ(runQor(dir.str(), args), 2) << args;
    const std::string err = dir.read("err.txt");
    // Exactly one line of explanation for each refusal.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "A.QOR"));
}

TEST(Program, DumpsAtTheEndOfTheRun) {
  TempDir dir;
  dir.write("A.QOR", "");
  dir.write("TUNE.MID", "");
  // The screen dump is asked for twice, and the extension picks the format: plain text or cells.
  EXPECT_EQ(runQor(dir.str(),
                   "--frontend=headless --keys='A{Enter}x{Enter}' --screen-dump=s.txt "
                   "--screen-dump=s.cells --state-dump=st.json"),
            0);
  const std::string txt = dir.read("s.txt");
  EXPECT_EQ(txt.substr(0, 16), "QOR Beta v 0.4.2");
  EXPECT_EQ(std::count(txt.begin(), txt.end(), '\n'), 25);
  const std::string cells = dir.read("s.cells");
  // Each cell is four hex digits, character then attribute: 51 is Q, 4F is O, and 0F is bright
  // white on black.
  EXPECT_EQ(cells.substr(0, 10), "510F 4F0F ");
  const std::string json = dir.read("st.json");
  for (const char* f :
       {"\"health\": 100", "\"boardNumber\": 1", "\"helpTop\": 4", "\"midiVector\": 129",
        "\"worldFileName\": \"A.QOR\"", "\"keyHeld\": [0, 0, 0, 0, 0, 0, 0]", "\"cursor\""})
    EXPECT_NE(json.find(f), std::string::npos) << f;
}

TEST(Program, AFatalErrorEndsTheRunWithStatus1AndStillDumps) {
  TempDir dir;
  // The world lies in a folder that does not exist. Status 1 sets an error during the run apart
  // from the 2 of a refused command line.
  EXPECT_EQ(runQor(dir.str(), "--frontend=headless --keys='{Enter}' --screen-dump=s.txt NOPE/A"),
            1);
  EXPECT_NE(dir.read("s.txt").find("Path not found in module QOR"), std::string::npos);
}

}  // namespace
}  // namespace qor
