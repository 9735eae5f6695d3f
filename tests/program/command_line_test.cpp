// The real program from the command line: options refused with status 2,
// the dumps at the end of a run, a fatal error's status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "frontend/app/options.h"
#include "frontend/app/program_setup.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace qor {
namespace {

using test::TempDir;

// The real program, away from any desktop display (else the window would be
// the default front end).
int runQor(const std::string& dir, const std::string& args) {
  const std::string cmd = "cd '" + dir + "' && unset DISPLAY WAYLAND_DISPLAY && XDG_CONFIG_HOME='" +
                          dir + "' '" QOR_BINARY_DIR "/qor' " + args + " >out.txt 2>err.txt";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(Program, BadOptionsAndScriptsAreRefusedWithStatus2) {
  TempDir dir;
  for (const char* args : {"--nope", "--clock=25:00:00", "--key-gap=x", "--screen-dump=a.bmp",
                           "--frontend=headless --keys='{Bogus}'"}) {
    EXPECT_EQ(runQor(dir.str(), args), 2) << args;
    const std::string err = dir.read("err.txt");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "A.QOR"));
}

TEST(Program, DumpsAtTheEndOfTheRun) {
  TempDir dir;
  dir.write("A.QOR", "");
  dir.write("TUNE.MID", "");
  EXPECT_EQ(runQor(dir.str(),
                   "--frontend=headless --keys='A{Enter}x{Enter}' --screen-dump=s.txt "
                   "--screen-dump=s.cells --state-dump=st.json"),
            0);
  const std::string txt = dir.read("s.txt");
  EXPECT_EQ(txt.substr(0, 16), "QOR Beta v 0.4.2");
  EXPECT_EQ(std::count(txt.begin(), txt.end(), '\n'), 25);
  const std::string cells = dir.read("s.cells");
  EXPECT_EQ(cells.substr(0, 10), "510F 4F0F ");
  const std::string json = dir.read("st.json");
  for (const char* f :
       {"\"health\": 100", "\"boardNumber\": 1", "\"helpTop\": 4", "\"midiVector\": 129",
        "\"worldFileName\": \"A.QOR\"", "\"keyHeld\": [0, 0, 0, 0, 0, 0, 0]", "\"cursor\""})
    EXPECT_NE(json.find(f), std::string::npos) << f;
}

// A world source plays as the world it builds, named on the command line
// or typed at the prompt; a faulty one is refused with its place, and no
// world file is made beside it.
TEST(Program, AWorldSourcePlaysAsItsWorld) {
  TempDir dir;
  // A heart east of the start cell; every row 59 characters and its end mark.
  auto row = [](const std::string& cells) {
    return cells + std::string(59 - cells.size(), ' ') + "|\n";
  };
  std::string source = "exit east open\nboard north\n" + row("@  +");
  for (int r = 2; r <= 23; ++r) source += row("");
  source += "board south\n";
  for (int r = 1; r <= 23; ++r) source += row("");
  dir.write("mine.world", source);
  for (const std::string& args :
       {std::string("--midi=X --music=off --speaker=off --no-title --keys='{Right}{Right}{Right}' "
                    "mine.world"),
        std::string("--midi=X --music=off --speaker=off --no-title --keys='mine.world{Enter}"
                    "{Right}{Right}{Right}'")}) {
    EXPECT_EQ(runQor(dir.str(), "--frontend=headless --state-dump=st.json " + args), 0) << args;
    const std::string json = dir.read("st.json");
    EXPECT_NE(json.find("\"health\": 150"), std::string::npos) << args << json;  // the heart taken
    EXPECT_NE(json.find("\"exitEast\": 1"), std::string::npos) << json;
  }
  dir.write("bad.world", "board north\n");
  EXPECT_EQ(runQor(dir.str(), "--frontend=headless --keys='{Enter}' bad.world"), 2);
  EXPECT_EQ(dir.read("err.txt"),
            "qor: bad.world:2:1: the north board ends after 0 rows; a board is 23 rows of 59 "
            "characters\n");
  EXPECT_EQ(runQor(dir.str(), "--frontend=headless --midi=X --keys='bad.world{Enter}'"), 2);
  EXPECT_NE(dir.read("err.txt").find("qor: bad.world:2:1: "), std::string::npos)
      << dir.read("err.txt");
  // A source that is not there is not made, as a missing world file is.
  EXPECT_EQ(runQor(dir.str(), "--frontend=headless --keys='{Enter}' nope.world"), 2);
  EXPECT_EQ(dir.read("err.txt"), "qor: there is no world source nope.world\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "NOPE.WORLD") ||
               std::filesystem::exists(dir.path() / "nope.world"));
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().extension(), ".QOR") << "made " << e.path();
}

TEST(Program, AFatalErrorEndsTheRunWithStatus1AndStillDumps) {
  TempDir dir;
  EXPECT_EQ(runQor(dir.str(), "--frontend=headless --keys='{Enter}' --screen-dump=s.txt NOPE/A"),
            1);
  EXPECT_NE(dir.read("s.txt").find("Path not found in module QOR"), std::string::npos);
}

// The real program in `dir`, with its own settings folder; stdin from
// /dev/null unless `input` is given.
struct QorRun {
  int status = -1;
  std::string out, err;
};
QorRun qor(const TempDir& dir, const std::string& args, const std::string& input = "< /dev/null") {
  const std::string cmd = "cd '" + dir.str() +
                          "' && unset DISPLAY WAYLAND_DISPLAY SSH_CONNECTION && XDG_CONFIG_HOME='" +
                          dir.str() + "/config' XDG_STATE_HOME='" + dir.str() +
                          "/state' '" QOR_BINARY_DIR "/qor' " + args + " " + input +
                          " >out.txt 2>err.txt";
  const int rc = std::system(cmd.c_str());
  QorRun r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = dir.read("out.txt");
  r.err = dir.read("err.txt");
  std::filesystem::remove(dir.path() / "out.txt");
  std::filesystem::remove(dir.path() / "err.txt");
  return r;
}

size_t filesIn(const TempDir& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++n;
  return n;
}

TEST(Program, HelpVersionAndRefusalsCreateNothing) {
  TempDir dir;
  QorRun r = qor(dir, "-h");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: qor [OPTIONS] [WORLD ...]", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("--print-config"), std::string::npos);
  // The player's options first; those for tests and benchmarks after a
  // heading of their own at the end.
  const size_t heading = r.out.find("\nFor tests and benchmarks:\n");
  ASSERT_NE(heading, std::string::npos) << r.out;
  for (const char* player : {"--demo", "--midi=", "--scale=", "--record=", "--audio="})
    EXPECT_LT(r.out.find(player), heading) << player;
  for (const char* forTests : {"--keys=", "--keys-file=", "--key-gap=", "--clock=",
                               "--screen-dump=", "--state-dump=", "--bench-log="})
    EXPECT_GT(r.out.find(forTests), heading) << forTests;
  r = qor(dir, "--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("qor ", 0), 0u);
  const struct {
    const char* args;
    const char* input;
    const char* err;
  } refused[] = {
      {"", "< /dev/null",
       "qor: standard input is not a terminal; use --frontend=headless --keys=... to run a "
       "script\n"},
      {"A", "< '" QOR_SOURCE_DIR "/README.md'", "qor: standard input is not a terminal"},
      {"--frontend=terminal A", "< /dev/null", "qor: standard input is not a terminal"},
      {"-h -x", "< /dev/null", "qor: unknown option '-x'"},
      {"--frontend=terminal --keys=x A", "< /dev/null",
       "qor: a key script is for the headless front end (--frontend=headless)\n"},
      {"--demo A", "< /dev/null", "qor: --demo plays the demo world; it takes no world name\n"},
      {"--desktop A B", "< /dev/null", "qor: --desktop plays one world file\n"},
  };
  for (const auto& c : refused) {
    r = qor(dir, c.args, c.input);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // Over ssh without -t: the way to a terminal.
  r = qor(dir, "--version",
          ">/dev/null; SSH_CONNECTION='10.0.0.1 5 10.0.0.2 22' '" QOR_BINARY_DIR
          "/qor' A < /dev/null");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("qor: standard input is not a terminal: over ssh, ask for one with ssh -t"),
            0u)
      << r.err;
  EXPECT_EQ(filesIn(dir), 0u);
}

TEST(Program, OptionsAroundTheWorldNameLeaveTheTailAlone) {
  TempDir dir;
  dir.write("DEMO.QOR", "");
  for (const char* args : {"DEMO --audio=none", "--palette vga DEMO", "-- DEMO"}) {
    test::ProgramRun r = test::runProgram(dir, args, "x{Enter}");
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_EQ(r.word("worldFileName"), "DEMO.QOR") << args;
  }
}

// A run with every start-up answer typed by hand and one with them given
// ahead end in the same screen and the same state.
TEST(Program, AnswersAheadGiveTheSameRunAsTypedByHand) {
  TempDir dir;
  dir.write("A.QOR", "");
  dir.write("TUNE.MID", "");
  const test::ProgramRun byHand = test::runProgram(dir, "A", "TUNE{Enter} kcny {wait 1}");
  const test::ProgramRun ahead =
      test::runProgram(dir, "--midi=TUNE --music=off --speaker=on A", "  {wait 1}");
  const test::ProgramRun noTitle =
      test::runProgram(dir, "--midi TUNE --music off --speaker on --no-title A", "{wait 1}");
  EXPECT_EQ(byHand.word("midiFileName"), "TUNE.MID");
  EXPECT_EQ(byHand.number("speakerEnabled"), 1);
  EXPECT_EQ(byHand.number("boardDrawn"), 1);  // on the board
  for (const test::ProgramRun* r : {&ahead, &noTitle}) {
    EXPECT_EQ(r->status, 0);
    for (int row = 1; row <= 25; ++row)
      EXPECT_TRUE(std::equal(r->screen[row - 1].begin(), r->screen[row - 1].end(),
                             byHand.screen[row - 1].begin(),
                             [](Cell a, Cell b) { return a.ch == b.ch && a.attr == b.attr; }))
          << "row " << row << ": " << r->text(row, 1, 80) << " | " << byHand.text(row, 1, 80);
    // The clock runs on with the keys typed, so only the state's clock
    // readings may differ; everything else is the same.
    EXPECT_EQ(r->word("midiFileName"), "TUNE.MID");
    for (const char* f : {"musicEnabled", "speakerEnabled", "boardDrawn", "playerRow", "playerCol",
                          "health", "quietMode"})
      EXPECT_EQ(r->number(f), byHand.number(f)) << f;
  }
}

TEST(Program, TheQuestionsStillShowAndAnAnswerNotGivenIsAsked) {
  TempDir dir;
  dir.write("A.QOR", "");
  dir.write("TUNE.MID", "");
  // Only the music is given: the speaker question waits for the player.
  const test::ProgramRun r = test::runProgram(dir, "--music=off A", "x{Enter} ");
  EXPECT_EQ(r.text(9, 1, 47), "  Game controller:  K)eyboard,  K)eyboard ;)? k");
  EXPECT_EQ(r.text(12, 1, 36), "  Video mode:  C)olor,  C)olor ;)? c");
  EXPECT_EQ(r.text(15, 1, 28), "  MIDI Music:  Y)es,  N)o? n");
  EXPECT_EQ(r.text(18, 1, 28), "  PC Speaker:  Y)es,  N)o? _");
}

TEST(Program, SettingsFileTheCommandLineWinsAndPrintConfig) {
  TempDir dir;
  dir.write("config/qor/qor.conf", "palette = terminal\nmusic = off\nmidi = TUNE\n");
  QorRun r = qor(dir, "--print-config --music=on");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\npalette = terminal\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nmusic = on\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nmidi = TUNE\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n# speaker = on|off"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n# music: from the command line\nmusic = on\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n# palette: from qor.conf line 1\npalette = terminal\n"),
            std::string::npos)
      << r.out;
  // What it prints reads back as the same settings (now all from the file).
  dir.write("config/qor/qor.conf", r.out);
  auto settings = [](const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string l; std::getline(in, l);)
      if (l.rfind("#", 0) != 0) out += l + "\n";
    return out;
  };
  const std::string again = qor(dir, "--print-config").out;
  EXPECT_EQ(settings(again), settings(r.out));
  EXPECT_NE(again.find("\n# music: from qor.conf line "), std::string::npos) << again;

  dir.write("config/qor/qor.conf", "blink = off\n\nfrontend = window-ish\n");
  r = qor(dir, "--print-config");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qor: " + dir.str() +
                       "/config/qor/qor.conf:3: bad value for frontend: 'window-ish' (window, "
                       "terminal, headless or auto)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "A.QOR"));

  // The answers from the file are typed as the command line's would be.
  dir.write("config/qor/qor.conf", "midi = TUNE\nmusic = off\nspeaker = off\nno-title = on\n");
  dir.write("A.QOR", "");
  dir.write("TUNE.MID", "");
  const test::ProgramRun run = test::runProgram(dir, "A", "{wait 1}");
  EXPECT_EQ(run.number("boardDrawn"), 1);
  EXPECT_EQ(run.word("midiFileName"), "TUNE.MID");
}

TEST(Program, DemoPlaysTheBundledWorldFromAnyFolder) {
  TempDir dir;
  const test::ProgramRun r =
      test::runProgram(dir, "--demo --midi=DEMO --music=off --speaker=off", "  ");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.word("worldFileName"), "DEMO.QOR");
  EXPECT_EQ(r.number("boardDrawn"), 1);
  // Its dumps are written where they were named; no world is made here.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "F.cells"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "DEMO.QOR"));
}

// Every output of a run named as one of its inputs, directly, through a
// link or by a path that resolves to it: refused with status 2 before any
// byte is written, the input as it was and nothing new in the folder.
TEST(Program, NoOutputOverwritesAnInputOfTheRun) {
  struct Input {
    const char* what;
    const char* file;  // in the folder
    const char* args;  // what makes it an input of the run
  };
  const Input inputs[] = {
      {"world", "W.QOR", "--keys='' W"},
      {"MIDI", "TUNE.MID", "--keys='' --midi=TUNE W"},
      {"key script", "keys.txt", "--keys-file=keys.txt W"},
      {"font", "f.psf", "--keys='' --font=f.psf W"},
      {"SoundFont", "s.sf2", "--keys='' --soundfont=s.sf2 W"},
      {"recording", "r.rec", "--replay=r.rec"},
      {"settings", "qor/qor.conf", "--keys='' W"},
  };
  // How the output names the input: the name itself, a resolved path, a link.
  const char* outputs[] = {"--record=%s", "--state-dump=./%s", "--screen-dump=link.txt",
                           "--audio=wav:sub/../%s", "--bench-log=link.log"};
  for (const Input& in : inputs)
    for (const char* out : outputs) {
      if (std::string(in.what) == "recording" && std::string(out) == "--record=%s")
        continue;  // the one exception, below
      TempDir dir;
      std::filesystem::create_directories(dir.path() / "sub");
      std::filesystem::create_directories(dir.path() / "qor");
      const std::string before = std::string("# input bytes of the ") + in.what + "\n";
      dir.write(in.file, before);
      std::filesystem::create_symlink(in.file, dir.path() / "link.txt");
      std::filesystem::create_symlink(in.file, dir.path() / "link.log");
      char option[128];
      std::snprintf(option, sizeof option, out, in.file);
      const std::string args = std::string("--frontend=headless ") + option + " " + in.args;
      EXPECT_EQ(runQor(dir.str(), args), 2) << args;
      EXPECT_NE(dir.read("err.txt").find("an output never overwrites an input"), std::string::npos)
          << args << "\n"
          << dir.read("err.txt");
      EXPECT_EQ(dir.read(in.file), before) << args;
      std::string files;
      for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.is_regular_file() && !e.is_symlink())
          files += std::filesystem::relative(e.path(), dir.path()).string() + " ";
      EXPECT_EQ(files.size(), std::string(in.file).size() + 17) << args << ": written: " << files;
    }
}

// A replay is recorded again under another name; never over the recording
// it replays, which stays as it was.
TEST(Program, AReplayIsRecordedAgainOnlyUnderAnotherName) {
  TempDir dir;
  dir.write("W.QOR", "");
  ASSERT_EQ(runQor(dir.str(), "--frontend=headless --keys='{Enter}' --midi=X --record=r.rec W"), 0)
      << dir.read("err.txt");
  const std::string recorded = dir.read("r.rec");
  EXPECT_EQ(runQor(dir.str(), "--frontend=headless --replay=r.rec --record=r.rec"), 2);
  EXPECT_NE(dir.read("err.txt").find("is the recording replayed r.rec"), std::string::npos)
      << dir.read("err.txt");
  EXPECT_EQ(dir.read("r.rec"), recorded);
  EXPECT_EQ(runQor(dir.str(), "--frontend=headless --replay=r.rec --record=r2.rec"), 0)
      << dir.read("err.txt");
  EXPECT_NE(dir.read("r2.rec").find("W"), std::string::npos);
}

// A FIFO or an endless device where a file is read (or a recording
// written) is refused at once: no wait for a writer, no read until memory
// runs out. The commands run under `timeout`, so a hang fails the case.
TEST(Program, FifosAndEndlessFilesAreRefusedAtOnce) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(dir.path() / "cfg" / "qor");
  ASSERT_EQ(::mkfifo((dir.path() / "cfg" / "qor" / "qor.conf").c_str(), 0600), 0);
  const std::string qor = "'" QOR_BINARY_DIR "/qor' ", tool = "'" QOR_BINARY_DIR "/qor-world' ";
  const std::string commands[] = {
      qor + "--frontend=headless --replay=fifo",
      qor + "--frontend=headless --replay=/dev/zero",
      qor + "--frontend=window --font=fifo W",
      qor + "--frontend=headless --keys='' --record=fifo W",
      "XDG_CONFIG_HOME=" + dir.str() + "/cfg " + qor + "--print-config",
      tool + "dump fifo",
      tool + "check /dev/zero",
      tool + "show /dev/zero",
      tool + "build fifo -o X.QOR",
      tool + "edit fifo",
  };
  for (const std::string& c : commands) {
    const std::string cmd = "cd '" + dir.str() + "' && unset DISPLAY WAYLAND_DISPLAY && " +
                            "timeout 20 sh -c \"" + c + "\" </dev/null >out.txt 2>err.txt";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc)) << c;
    EXPECT_NE(WEXITSTATUS(rc), 124) << c << ": it hung";
    EXPECT_NE(WEXITSTATUS(rc), 0) << c;
    const std::string err = dir.read("err.txt");
    EXPECT_TRUE(err.find("not a regular file") != std::string::npos ||
                err.find("No such device or address") != std::string::npos)
        << c << "\n"
        << err;
  }
}

TEST(Program, DemoKeepsTheFilesItNamesWhereThePlayerStarted) {
  TempDir dir;
  std::filesystem::copy_file("/usr/share/consolefonts/cp865-8x14.psf.gz", dir.path() / "my.psf");
  const int status =
      runQor(dir.str(),
             "--demo --frontend=headless --midi=DEMO --music=off --speaker=off --no-title "
             "--keys='{wait 1}' --record=run.rec --font=my.psf --screen-dump=s.png");
  EXPECT_EQ(status, 0) << dir.read("err.txt");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "run.rec"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "s.png"));
  // The font named here drew the picture (a missing one fails the run).
  EXPECT_EQ(runQor(dir.str(),
                   "--demo --frontend=headless --keys=' ' --font=none.psf "
                   "--screen-dump=t.png"),
            2);
  EXPECT_NE(dir.read("err.txt").find(dir.str() + "/none.psf"), std::string::npos)
      << dir.read("err.txt");
}

TEST(Program, AnUnknownFrontEndListsEveryName) {
  TempDir dir;
  EXPECT_EQ(runQor(dir.str(), "--frontend=nonsense"), 2);
  EXPECT_EQ(dir.read("err.txt"),
            "qor: bad value for --frontend: 'nonsense' (window, terminal, headless or auto)\n");
}

TEST(Program, TheDesktopsWorldPlaysInItsOwnFolderAndNoneIsTheDemo) {
  // A file manager hands over the world's full name; the game plays it in
  // its folder, where its music is listed and found.
  TempDir dir, elsewhere;
  std::filesystem::create_directories(dir.path() / "worlds");
  std::filesystem::copy_file(QOR_BINARY_DIR "/worlds/DEMO.QOR", dir.path() / "worlds" / "MINE.QOR");
  std::filesystem::copy_file(QOR_BINARY_DIR "/worlds/DEMO.MID", dir.path() / "worlds" / "TUNE.MID");
  const test::ProgramRun r = test::runProgram(
      elsewhere,
      "--desktop --music=off --speaker=off " + (dir.path() / "worlds" / "MINE.QOR").string(),
      "TUNE{Enter}  ");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.word("worldFileName"), "MINE.QOR");
  EXPECT_EQ(r.word("midiFileName"), "TUNE.MID");
  EXPECT_EQ(r.number("boardDrawn"), 1);
  EXPECT_TRUE(std::filesystem::exists(elsewhere.path() / "F.cells")) << "dumps stay where named";
  // Started from the menu, with no file: the demo.
  const test::ProgramRun demo =
      test::runProgram(elsewhere, "--desktop --midi=DEMO --music=off --speaker=off", "  ");
  EXPECT_EQ(demo.status, 0);
  EXPECT_EQ(demo.word("worldFileName"), "DEMO.QOR");
}

}  // namespace
}  // namespace qor
