// Recordings as a player makes and shares them: runs recorded in the real
// terminal host on a pseudo-terminal with keys at random moments, replayed
// headless to the same screen and state; headless runs replayed to the same
// sound; watching a replay and taking it over; files that differ.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "frontend/media/dump_diff.h"
#include "frontend/record/recording.h"
#include "support/pty_play.h"
#include "support/temp_dir.h"
#include "support/terminal_pty.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

const std::string kQor = std::string(QOR_BINARY_DIR) + "/qor";

// Runs build/qor with `args` in `dir`; standard error goes to err.txt.
int runQor(const TempDir& dir, const std::string& args) {
  const std::string cmd =
      "cd '" + dir.str() + "' && '" + kQor + "' " + args + " </dev/null >out.txt 2>err.txt";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

void copyDemo(const TempDir& dir) {
  fs::copy_file(QOR_BINARY_DIR "/worlds/DEMO.QOR", dir.path() / "DEMO.QOR",
                fs::copy_options::overwrite_existing);
}

// Start-up with the speaker on, the ammunition, a pause ended by an arrow,
// two shots, the help screen scrolled, the cheat console with a rubbed-out
// word and a refusal tone, a few steps, and quit.
const char* const kBusyRun =
    "x{Enter} kcny "
    "{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}"
    "P{Left}{Left}{Left}{Left}{Left}{Down}"
    "{Space}{wait 0.4}{Space}{wait 0.3}"
    "H{Up}{Up}{Down}{Enter}"
    "?ammo{Enter}"
    "?{Bksp}kx{Bksp}eys{Enter}"
    "{Down}{Down}{Down}{Down}{Down}{Left}P{Right}"
    "q";

// One run of kBusyRun in the terminal with the key timing of `seed`, and its
// headless replay; what differed, or empty.
std::string recordAndReplay(unsigned seed) {
  TempDir dir;
  copyDemo(dir);
  const PtyPlay played =
      playInTerminal(dir.str(),
                     {"--audio=none", "--record=run.rec", "--screen-dump=term.cells",
                      "--state-dump=term.json", "DEMO"},
                     kBusyRun, seed);
  if (played.status != 0)
    return "the terminal run ended with " + std::to_string(played.status) + ":\n" +
           played.screenText;
  const int status = runQor(dir,
                            "--frontend=headless --replay=run.rec --screen-dump=replay.cells "
                            "--state-dump=replay.json");
  if (status != 0)
    return "the replay ended with " + std::to_string(status) + ": " + dir.read("err.txt");
  if (!dir.read("err.txt").empty()) return "the replay said: " + dir.read("err.txt");
  if (const std::string d = firstCellDifference(dir.read("replay.cells"), dir.read("term.cells"));
      !d.empty())
    return "the last screen differs at " + d;
  if (const std::string d = firstFieldDifference(dir.read("replay.json"), dir.read("term.json"));
      !d.empty())
    return "the last state differs at " + d;
  if (dir.read("replay.cells") != dir.read("term.cells") ||
      dir.read("replay.json") != dir.read("term.json"))
    return "the dumps differ";
  // The run took the ammunition, fired and used the cheat words.
  if (dir.read("term.json").find("\"keyHeld\": [1, 1, 1, 1, 1, 1, 1]") == std::string::npos)
    return "the run did not get to the cheat console's keys";
  return {};
}

TEST(Recording, TerminalRunsWithRandomKeyTimingReplayHeadlessToTheSameDumps) {
  // Ten seeds, five runs at a time (they spend their time waiting between keys).
  std::array<std::string, 10> outcome;
  for (unsigned first = 0; first < outcome.size(); first += 5) {
    std::vector<std::thread> runs;
    for (unsigned i = first; i < first + 5; ++i)
      runs.emplace_back([&outcome, i] { outcome[i] = recordAndReplay(i + 1); });
    for (std::thread& t : runs) t.join();
  }
  for (unsigned i = 0; i < outcome.size(); ++i) EXPECT_EQ(outcome[i], "") << "seed " << i + 1;
}

TEST(Recording, HeadlessRunReplaysToTheSameDumpsStatusAndSound) {
  TempDir dir;
  copyDemo(dir);
  const std::string keys =
      "x{Enter} kcny {Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Left}{Left}{Down}"
      "{Space}{wait 0.5}{Down}{Down}{Down}{Down}{Down}{Left}{Left}{Left}{wait 2}?score{Enter}";
  dir.write("keys.txt", keys);
  ASSERT_EQ(runQor(dir,
                   "--frontend=headless --keys-file=keys.txt --clock=23:59:58 "
                   "--audio=wav:a.wav --record=run.rec --screen-dump=a.cells "
                   "--state-dump=a.json DEMO"),
            0);
  ASSERT_EQ(runQor(dir,
                   "--frontend=headless --replay=run.rec --audio=wav:b.wav "
                   "--screen-dump=b.cells --state-dump=b.json"),
            0)
      << dir.read("err.txt");
  EXPECT_EQ(firstCellDifference(dir.read("b.cells"), dir.read("a.cells")), "");
  EXPECT_EQ(firstFieldDifference(dir.read("b.json"), dir.read("a.json")), "");
  const std::string wav = dir.read("a.wav");
  EXPECT_GT(wav.size(), 48000u);  // a few seconds of sound: the pick-ups and the shot
  EXPECT_TRUE(dir.read("b.wav") == wav) << "the replay's WAV differs";
  // The recording says what the run read and when each key came.
  const std::string rec = dir.read("run.rec");
  EXPECT_EQ(rec.rfind("qor-recording 1\nversion ", 0), 0u);
  EXPECT_NE(rec.find("\nstart 86398\n"), std::string::npos);
  EXPECT_NE(rec.find("\ntail DEMO\n"), std::string::npos);
  EXPECT_NE(rec.find("\nfile DEMO.QOR size 10869 sha256 "), std::string::npos);
  EXPECT_NE(rec.find(" {Space}\n"), std::string::npos);
  EXPECT_NE(rec.find("\nlisting *.MID "), std::string::npos);
}

TEST(Recording, AKeyScriptRunAndAnErrorReportEndTheSameWay) {
  // The error report's exit status (1) and its screen come back too.
  TempDir dir;
  ASSERT_EQ(runQor(dir,
                   "--frontend=headless --keys='x{Enter}' --record=run.rec "
                   "--screen-dump=a.cells NOWHERE/W"),
            1);
  ASSERT_EQ(runQor(dir, "--frontend=headless --replay=run.rec --screen-dump=b.cells"), 1);
  EXPECT_EQ(firstCellDifference(dir.read("b.cells"), dir.read("a.cells")), "");
  EXPECT_NE(dir.read("run.rec").find("\ntail NOWHERE/W\n"), std::string::npos);
}

TEST(Recording, ARecordingThatCannotBeWrittenFailsTheRunAfterIt) {
  TempDir dir;
  copyDemo(dir);
  // A full disk: the game plays on to its end, then the run says so.
  fs::create_symlink("/dev/full", dir.path() / "full.rec");
  EXPECT_EQ(runQor(dir,
                   "--frontend=headless --keys='x{Enter} kcnn {Right}q' --record=full.rec "
                   "--state-dump=a.json DEMO"),
            2);
  EXPECT_NE(dir.read("err.txt").find("qor: cannot write the recording full.rec"), std::string::npos)
      << dir.read("err.txt");
  EXPECT_TRUE(fs::exists(dir.path() / "a.json"));
  // A folder that is not there: refused before the game starts.
  EXPECT_EQ(runQor(dir, "--frontend=headless --keys='x{Enter}' --record=no/such.rec DEMO"), 2);
  EXPECT_NE(dir.read("err.txt").find("cannot create the recording no/such.rec"), std::string::npos);
}

TEST(Recording, FilesThatDifferStopTheReplayUnlessForced) {
  TempDir dir;
  copyDemo(dir);
  ASSERT_EQ(runQor(dir,
                   "--frontend=headless --keys='x{Enter} kcnn {Right}' --record=run.rec "
                   "--state-dump=a.json DEMO"),
            0);
  // One byte of the world changed.
  {
    std::fstream f(dir.path() / "DEMO.QOR", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f.put('\x03');
  }
  EXPECT_EQ(runQor(dir, "--frontend=headless --replay=run.rec --state-dump=b.json"), 2);
  EXPECT_NE(dir.read("err.txt").find("the file DEMO.QOR differs from the recorded one"),
            std::string::npos)
      << dir.read("err.txt");
  EXPECT_NE(dir.read("err.txt").find("--replay-force"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "b.json"));
  EXPECT_EQ(runQor(dir, "--frontend=headless --replay=run.rec --replay-force --state-dump=b.json"),
            0);
  EXPECT_TRUE(fs::exists(dir.path() / "b.json"));
  // The world gone from here: it is the demo world's (as on the web page,
  // or with --demo), and --demo replays it from its folder.
  fs::remove(dir.path() / "DEMO.QOR");
  EXPECT_EQ(runQor(dir, "--frontend=headless --replay=run.rec"), 2);
  EXPECT_NE(dir.read("err.txt").find("the file DEMO.QOR is missing here"), std::string::npos);
  EXPECT_NE(dir.read("err.txt").find("qor --demo --replay=run.rec replays it"), std::string::npos)
      << dir.read("err.txt");
  EXPECT_FALSE(fs::exists(dir.path() / "DEMO.QOR")) << "nothing made empty in its place";
  EXPECT_EQ(runQor(dir, "--frontend=headless --demo --replay=run.rec --state-dump=c.json"), 0)
      << dir.read("err.txt");
  EXPECT_EQ(dir.read("c.json"), dir.read("a.json"));
}

TEST(Recording, EmbeddedFilesReplayWithoutThem) {
  TempDir dir;
  copyDemo(dir);
  fs::copy_file(QOR_BINARY_DIR "/worlds/DEMO.MID", dir.path() / "TUNE.MID");
  ASSERT_EQ(runQor(dir,
                   "--frontend=headless --keys='TUNE{Enter} kcyn {Right}{Right}{wait 1}' "
                   "--audio=none --record=run.rec --record-embed --state-dump=a.json "
                   "--screen-dump=a.cells DEMO"),
            0);
  const std::string rec = dir.read("run.rec");
  EXPECT_NE(rec.find("\nembed DEMO.QOR "), std::string::npos);
  EXPECT_NE(rec.find("\nembed TUNE.MID "), std::string::npos);
  TempDir elsewhere;
  elsewhere.write("run.rec", rec);
  ASSERT_EQ(runQor(elsewhere,
                   "--frontend=headless --audio=none --replay=run.rec "
                   "--state-dump=b.json --screen-dump=b.cells"),
            0)
      << elsewhere.read("err.txt");
  EXPECT_EQ(firstFieldDifference(elsewhere.read("b.json"), dir.read("a.json")), "");
  EXPECT_EQ(firstCellDifference(elsewhere.read("b.cells"), dir.read("a.cells")), "");
  EXPECT_NE(dir.read("a.json").find("\"midiLoaded\": -1"), std::string::npos);
  EXPECT_EQ(elsewhere.read("err.txt"), "");
  // The replay created and wrote nothing in its folder but what was asked.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(elsewhere.path()))
    files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files,
            (std::vector<std::string>{"b.cells", "b.json", "err.txt", "out.txt", "run.rec"}));
}

// A recording past a file-size limit fails the run as a full disk does:
// the game is not killed, the message says why.
TEST(Recording, AFileSizeLimitFailsTheRecordingAndKillsNothing) {
  TempDir dir;
  dir.write("A.QOR", std::string(10869, '\x01'));  // embedded, past the limit
  const std::string cmd = "cd '" + dir.str() + "' && ulimit -f 4 && '" + kQor +
                          "' --frontend=headless --keys='x{Enter}{Enter}_{Enter}_kcnn_q' "
                          "--record-embed --record=F.rec A </dev/null >/dev/null 2>err.txt";
  const int rc = std::system(("sh -c \"" + cmd + "\"").c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << rc << " " << dir.read("err.txt");
  EXPECT_NE(dir.read("err.txt").find("File too large"), std::string::npos) << dir.read("err.txt");
}

// A recording never makes the replay read or create a file outside its
// folder, and a recorded file that is a FIFO here is refused, not waited for.
TEST(Recording, ARecordingReachesNoFileOutsideItsFolder) {
  const std::string sum(64, '0');
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"qor-recording 1\ntail /etc/passwd\n", "line 2: the world /etc/passwd is outside"},
      {"qor-recording 1\ntail ../../W\n", "line 2: the world ../../W is outside"},
      {"qor-recording 1\ntail W\nfile \"..\\\\W.QOR\" missing\n", "line 3: the file ..\\W.QOR"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parseRecording(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
  }
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "W.QOR").c_str(), 0600), 0);
  dir.write("fifo.rec", "qor-recording 1\nhost headless\ntail W\nfile W.QOR size 0 sha256 " + sum +
                            "\nkey 1 0.1 x\n");
  const std::string cmd = "cd '" + dir.str() + "' && timeout 20 '" + kQor +
                          "' --frontend=headless --replay=fifo.rec </dev/null >/dev/null 2>err.txt";
  const int rc = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << dir.read("err.txt");
  EXPECT_NE(dir.read("err.txt").find("the file W.QOR is not a regular file here"),
            std::string::npos)
      << dir.read("err.txt");
}

// A continued game's recording names its world by the full path it had;
// replayed, it takes the world of that name in its own folder, and a
// replay creates no world anywhere: not at that path, not where the
// recording was made, not in its folder.
TEST(Recording, AContinuedRecordingReachesNoWorldOutsideItsFolder) {
  TempDir made, elsewhere, replayHere;
  copyDemo(made);
  const std::string env =
      "XDG_DATA_HOME='" + made.str() + "/data' XDG_CONFIG_HOME='" + made.str() + "/config' ";
  const std::string start =
      " --frontend=headless --midi=DEMO --speaker=off --music=off --no-title ";
  auto qor = [&](const TempDir& dir, const std::string& args) {
    const int rc = std::system(("cd '" + dir.str() + "' && " + env + "timeout 60 '" + kQor + "'" +
                                start + args + " </dev/null >out.txt 2>err.txt")
                                   .c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  ASSERT_EQ(qor(made, "'--keys={Right}S{wait 1}q' DEMO"), 0) << made.read("err.txt");
  ASSERT_EQ(qor(made, "--continue --record=c.rec --keys={Left}q DEMO"), 0) << made.read("err.txt");
  const std::string rec = made.read("c.rec");
  const size_t at = rec.find("\ncontinue ");
  ASSERT_NE(at, std::string::npos) << rec;
  std::string error;
  const auto parsed = parseRecording(rec, error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->continuedWorld, "DEMO.QOR");
  for (const RecordedFile& f : parsed->files) EXPECT_EQ(f.name.find('/'), std::string::npos);

  // Elsewhere, the world gone: forced, it replays on an empty world in memory.
  replayHere.write("c.rec", rec);
  fs::remove(made.path() / "DEMO.QOR");
  EXPECT_EQ(qor(replayHere, "--replay=c.rec"), 2);
  EXPECT_NE(replayHere.read("err.txt").find("the file DEMO.QOR is missing here"), std::string::npos)
      << replayHere.read("err.txt");
  qor(replayHere, "--replay=c.rec --replay-force");
  EXPECT_FALSE(fs::exists(made.path() / "DEMO.QOR"));
  EXPECT_FALSE(fs::exists(replayHere.path() / "DEMO.QOR"));

  // Crafted: the continue line names a new file elsewhere, or a system
  // file, and no file line goes with it.
  const size_t end = rec.find(' ', at + 10);
  std::string kept;
  std::istringstream lines(rec);
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("file ") && !line.starts_with("embed ")) kept += line + "\n";
  const std::string tailOfContinue = rec.substr(end, rec.find('\n', end) - end);
  for (const std::string& target :
       {(elsewhere.path() / "NEW.QOR").string(), std::string("/etc/passwd")}) {
    SCOPED_TRACE(target);
    std::string crafted = kept;
    const size_t c = crafted.find("\ncontinue ");
    crafted.replace(c + 1, crafted.find('\n', c + 1) - c - 1,
                    "continue " + target + tailOfContinue);
    const auto back = parseRecording(crafted, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->continuedWorld, fs::path(target).filename().string());
    replayHere.write("x.rec", crafted);
    qor(replayHere, "--replay=x.rec --replay-force");
    EXPECT_FALSE(fs::exists(elsewhere.path() / "NEW.QOR"));
    EXPECT_FALSE(fs::exists(replayHere.path() / "NEW.QOR"));
    EXPECT_FALSE(fs::exists(replayHere.path() / "passwd"));
  }
}

TEST(Recording, AnOlderVersionsRecordingSaysWhichVersionMadeIt) {
  TempDir dir;
  copyDemo(dir);
  ASSERT_EQ(runQor(dir,
                   "--frontend=headless --keys='x{Enter} kcnn {Right}' --record=run.rec "
                   "--state-dump=a.json DEMO"),
            0);
  std::string rec = dir.read("run.rec");
  const size_t at = rec.find("\nversion ");
  rec.replace(at, rec.find('\n', at + 1) - at, "\nversion 0.3.9");
  dir.write("old.rec", rec);
  EXPECT_EQ(runQor(dir, "--frontend=headless --replay=old.rec --state-dump=b.json"), 0);
  EXPECT_NE(dir.read("err.txt").find("old.rec was recorded by qor 0.3.9; this is qor "),
            std::string::npos)
      << dir.read("err.txt");
  EXPECT_EQ(firstFieldDifference(dir.read("b.json"), dir.read("a.json")), "");
}

TEST(Recording, BadRecordingsAreRefusedWithTheLine) {
  std::string badCell = "qor-recording 1\nlast-screen 1";
  for (int i = 0; i < 79; ++i) badCell += " 0720";
  badCell += " 07Z0\n";
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "the recording is empty"},
      {"hello\n", "line 1: not a QOR recording"},
      {"qor-recording 7\n", "line 1: recording format 7"},
      {"qor-recording 1\nkey 3 0.5 {Nope}\n", "line 2: '{Nope}' names no key"},
      {"qor-recording 1\nkey 3 0.5 a\nkey 2 0.6 b\n", "line 3: the keys go backwards"},
      {"qor-recording 1\nclock 5 99999\n", "line 2: clock needs"},
      {"qor-recording 1\ntail \"DEMO\n", "line 2: a quoted word without its closing quote"},
      {"qor-recording 1\nfile A.QOR size 3 sha256 00\n", "line 2: a bad file line"},
      {"qor-recording 1\nwarp 9\n", "line 2: unknown event 'warp'"},
      // A page that could make no SHA-256 wrote its file lines without one.
      {"qor-recording 1\nfile A.QOR size 3 sha256\n", "line 2: a bad file line (it gives"},
      {"qor-recording 1\nlast-screen 1 0720\n", "line 2: a last-screen row has 80 cells"},
      {badCell.c_str(), "line 2: a last-screen cell is four hex digits"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parseRecording(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
  }
  TempDir dir;
  dir.write("bad.rec", "qor-recording 1\nwarp 9\n");
  EXPECT_EQ(runQor(dir, "--frontend=headless --replay=bad.rec"), 2);
  EXPECT_NE(dir.read("err.txt").find("bad.rec: recording, line 2: unknown event 'warp'"),
            std::string::npos)
      << dir.read("err.txt");
  EXPECT_EQ(runQor(dir, "--frontend=headless --replay=bad.rec --keys=x"), 2);
  EXPECT_NE(dir.read("err.txt").find("--replay gives the recorded keys"), std::string::npos);
  EXPECT_EQ(runQor(dir, "--frontend=headless --replay=none.rec"), 2);
  EXPECT_NE(dir.read("err.txt").find("cannot read the recording none.rec"), std::string::npos);
  // An option a run never takes from a recording is named as such.
  dir.write("opt.rec", "qor-recording 1\ntail W\noption record x.rec\n");
  EXPECT_EQ(runQor(dir, "--frontend=headless --replay=opt.rec"), 2);
  EXPECT_NE(dir.read("err.txt").find("this run's own and never taken from a recording"),
            std::string::npos)
      << dir.read("err.txt");
}

TEST(Recording, WrittenAndReadBackTheSame) {
  Recording r;
  r.programVersion = "0.4.2";
  r.host = "terminal";
  r.start = 86399.5;
  r.tail = {"MY WORLD", "\"q\"", "\x01"};
  r.options = {{"speaker-filter", "on"}, {"soundfont", "/x/GM.sf2"}, {"midi", "MY TUNE"}};
  r.files.push_back({"A.QOR", false, 3, sha256Hex("abc"), std::string("abc")});
  r.files.push_back({"B.MID", true, 0, {}, {}});
  r.clocks = {{2, 86399.6}, {9, 0.1}};
  r.keys = {{3, 0.25, " "},    {3, 0.25, "{"}, {5, 0.5, std::string("\0;", 2)},
            {7, 0.55, "\xE9"}, {8, 0.6, "\""}, {8, 0.6, "#"},
            {9, 0.7, "\\"}};
  r.stop = RecordedStop{11, 12, 400, 0.75, "exit", 130};
  r.endStatus = 130;
  const std::string text = formatRecording(r);
  std::string error;
  const auto back = parseRecording(text, error);
  ASSERT_TRUE(back) << error << "\n" << text;
  EXPECT_EQ(formatRecording(*back), text);
  EXPECT_EQ(back->tail, r.tail);
  EXPECT_EQ(back->options, r.options);
  EXPECT_EQ(back->keys[2].key, r.keys[2].key);
  EXPECT_EQ(back->keys[3].key, "\xE9");
  ASSERT_EQ(back->keys.size(), 7u);
  EXPECT_EQ(back->keys[4].key + back->keys[5].key + back->keys[6].key, "\"#\\");
  ASSERT_TRUE(back->files[0].bytes);
  EXPECT_EQ(*back->files[0].bytes, "abc");
  EXPECT_NEAR(back->elapsed(0.1), 0.6, 1e-6);
  EXPECT_NE(text.find("key 3 0.25 {Space}\nkey 3 0.25 {{\nkey 5 0.5 {F1}\n"), std::string::npos)
      << text;

  // Read from a file the clock lines and keys stay there, and come one at
  // a time as from the lists (a last line cut short is left out).
  TempDir dir;
  dir.write("r.rec", text + "key 12 0.8 x");
  const auto loaded = loadRecording((dir.path() / "r.rec").string(), error);
  ASSERT_TRUE(loaded) << error;
  EXPECT_TRUE(loaded->keys.empty() && loaded->clocks.empty());
  EXPECT_EQ(loaded->keyCount, 7u);
  EXPECT_EQ(loaded->cutAtLine, static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1);
  EXPECT_EQ(loaded->lastTime(), back->lastTime());
  RecordedEvents fromFile(*loaded), fromLists(*back);
  for (int n = 0; n < 2; ++n) {
    ASSERT_TRUE(fromFile.clock() && fromLists.clock());
    EXPECT_EQ(fromFile.clock()->read, fromLists.clock()->read);
    EXPECT_EQ(fromFile.clock()->at, fromLists.clock()->at);
    fromFile.takeClock();
    fromLists.takeClock();
  }
  EXPECT_FALSE(fromFile.clock());
  for (const RecordedKey& k : back->keys) {
    ASSERT_TRUE(fromFile.key());
    EXPECT_EQ(fromFile.key()->key, k.key);
    EXPECT_EQ(fromFile.key()->poll, k.poll);
    EXPECT_EQ(fromFile.key()->at, k.at);
    fromFile.takeKey();
  }
  EXPECT_FALSE(fromFile.key());
  EXPECT_EQ(fromFile.keysLeft(), 0u);
}

// Written, read back and written again, a recording comes out the same,
// whatever the order of its header lines: the clock's times are taken from
// the start wherever its line is.
TEST(Recording, AStartLineAfterTheEventsKeepsTheirOrder) {
  for (const std::string& text :
       {std::string("qor-recording 1\nkey 3 5 \xFF\nclock 3 10\nstart 0\n"),
        std::string("qor-recording 1\nclock 1 100.5\nkey 2 1 x\n"
                    "clock 4 101.25\nstart 100\n")}) {
    std::string error;
    const auto once = parseRecording(text, error);
    ASSERT_TRUE(once) << error;
    const std::string written = formatRecording(*once);
    const auto back = parseRecording(written, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(formatRecording(*back), written);
    EXPECT_LT(written.find("key "), written.rfind("clock ")) << written;
  }
}

// A replay ends one virtual second after its last event in every case:
// clock lines the game never reads (it reads no clock at a prompt) do not
// hold it, and a recording cut in the middle of a line replays to its last
// whole line and says where it stopped. Run under `timeout`: a spin fails.
TEST(Recording, EveryReplayEndsAndACutRecordingReplaysToItsLastWholeLine) {
  TempDir dir;
  copyDemo(dir);
  dir.write("prompt.rec",
            "qor-recording 1\nversion 0.4.2\nhost terminal\nclock-source real\nstart 64000\n"
            "tail\nclock 3 64005\nclock 4 64006\n");
  auto replay = [&](const std::string& file) {
    const std::string cmd = "cd '" + dir.str() + "' && timeout 20 '" + kQor +
                            "' --frontend=headless --replay=" + file + " </dev/null 2>err.txt";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  EXPECT_EQ(replay("prompt.rec"), 0) << dir.read("err.txt");
  ASSERT_EQ(runQor(dir,
                   "--frontend=headless --keys='x{Enter} kcnn {Right}{Right}' --record=run.rec "
                   "DEMO"),
            0);
  std::string rec = dir.read("run.rec");
  const size_t lastKey = rec.rfind("\nkey ");
  ASSERT_NE(lastKey, std::string::npos) << rec;
  rec.resize(lastKey + 7);  // in the middle of the last key's line
  const int lines = static_cast<int>(std::count(rec.begin(), rec.end(), '\n')) + 1;
  dir.write("cut.rec", rec);
  EXPECT_EQ(replay("cut.rec"), 0) << dir.read("err.txt");
  EXPECT_NE(dir.read("err.txt").find("cut.rec ends in the middle of line " + std::to_string(lines) +
                                     "; replaying it up to line " + std::to_string(lines - 1)),
            std::string::npos)
      << dir.read("err.txt");
}

// A clock set back during the run (daylight saving, NTP) is time standing
// still, not most of a day: a replay does not render hours of sound.
TEST(Recording, AClockThatStepsBackIsNoDayLong) {
  std::string error;
  const auto r = parseRecording(
      "qor-recording 1\nstart 43200\nclock 2 43210\nclock 3 39610\nclock 4 39611\n"
      "clock 5 39612\n",
      error);
  ASSERT_TRUE(r) << error;
  EXPECT_DOUBLE_EQ(r->clockAt(0), 10);
  EXPECT_DOUBLE_EQ(r->clockAt(1), 10);
  EXPECT_DOUBLE_EQ(r->clockAt(3), 12);
  EXPECT_DOUBLE_EQ(r->lastTime(), 12);
  // Past midnight the day still wraps.
  const auto m =
      parseRecording("qor-recording 1\nstart 86399.5\nclock 2 86399.6\nclock 9 0.1\n", error);
  ASSERT_TRUE(m) << error;
  EXPECT_NEAR(m->clockAt(1), 0.6, 1e-6);
}

TEST(Recording, ARunKilledInTheMiddleLeavesItsRecordingCompleteToTheLastKey) {
  TempDir dir;
  copyDemo(dir);
  pty::PtyTerminal t(25, 80);
  t.spawn({kQor, "--audio=none", "--record=run.rec", "DEMO"}, dir.str());
  ASSERT_TRUE(t.waitForText("-->"));
  for (const char* k : {"x\r", " ", "k", "c", "n", "n", " "}) {
    t.pump(0.03);
    t.send(k);
  }
  ASSERT_TRUE(t.waitForText("Pause")) << t.screenText();
  t.send("\x1b[C\x1b[C\x1b[C");
  ASSERT_TRUE(t.waitFor([&] { return t.cell(12, 7).chars[0] == 0x263B; })) << t.screenText();
  t.pump(0.1);
  kill(t.pid(), SIGSEGV);
  EXPECT_EQ(t.waitExit(), 128 + SIGSEGV);
  const std::string rec = dir.read("run.rec");
  std::string error;
  const auto parsed = parseRecording(rec, error);
  ASSERT_TRUE(parsed) << error;
  ASSERT_EQ(parsed->keys.size(), 11u) << rec;
  EXPECT_EQ(parsed->keys.back().key, std::string("\0M", 2));
  EXPECT_FALSE(parsed->endStatus);
  EXPECT_FALSE(parsed->lastScreen);
  // It replays up to there: the player three steps right of the start; the
  // replay says the recording has no end to check against.
  ASSERT_EQ(runQor(dir, "--frontend=headless --replay=run.rec --state-dump=b.json"), 0)
      << dir.read("err.txt");
  EXPECT_EQ(dir.read("err.txt"),
            "qor: run.rec has no end (the recorded run was cut short): the replay's end cannot be "
            "checked against it\n");
  EXPECT_NE(dir.read("b.json").find("\"playerCol\": 8,"), std::string::npos) << dir.read("b.json");
}

TEST(Recording, ARunEndedByCtrlCReplaysToItsEndAndStatus) {
  TempDir dir;
  copyDemo(dir);
  pty::PtyTerminal t(25, 80);
  t.spawn({kQor, "--audio=none", "--record=run.rec", "--screen-dump=a.cells", "--state-dump=a.json",
           "DEMO"},
          dir.str());
  ASSERT_TRUE(t.waitForText("-->"));
  t.send("x\r kcnn ");
  ASSERT_TRUE(t.waitForText("Pause")) << t.screenText();
  t.send("\x1b[C\x1b[C?ammo\r\x1b[B");
  ASSERT_TRUE(t.waitFor([&] { return t.cell(13, 6).chars[0] == 0x263B; })) << t.screenText();
  t.send("\x03");
  ASSERT_EQ(t.waitExit(), 130);
  const std::string rec = dir.read("run.rec");
  // The end: the stop, the last screen and state, the status.
  EXPECT_NE(rec.find(" exit 130\nlast-screen 1 "), std::string::npos) << rec;
  EXPECT_TRUE(rec.ends_with("\nlast-state }\nend 130\n")) << rec;
  EXPECT_EQ(runQor(dir,
                   "--frontend=headless --replay=run.rec --screen-dump=b.cells "
                   "--state-dump=b.json"),
            130)
      << dir.read("err.txt");
  EXPECT_EQ(firstCellDifference(dir.read("b.cells"), dir.read("a.cells")), "");
  EXPECT_EQ(firstFieldDifference(dir.read("b.json"), dir.read("a.json")), "");
  // A recording that cannot be written stops the run before it starts.
  EXPECT_EQ(runQor(dir, "--frontend=headless --keys=x --record=no/such/folder/run.rec DEMO"), 2);
  EXPECT_NE(dir.read("err.txt").find("cannot create the recording no/such/folder/run.rec"),
            std::string::npos)
      << dir.read("err.txt");
}

// Text from a recording reaches the terminal only as text: its version and
// file names escaped, and `qor-replay keys` quotes the command tail so that
// pasting the line it prints gives the same words back, nothing more.
TEST(Recording, TextFromARecordingIsEscapedAndQuotedSafely) {
  TempDir dir;
  dir.write("evil.rec", std::string("qor-recording 1\nversion \"\x1b]0;owned\x07\"\n") +
                            "host headless\ntail \"it's\" \"$(touch pwned)\" \"\x1b[2J\"\n"
                            "file \"\x1b[31mW.QOR\" size 3 sha256 " +
                            std::string(64, '0') + "\nkey 1 0.1 x\n");
  EXPECT_EQ(runQor(dir, "--frontend=headless --replay=evil.rec"), 2);
  const std::string err = dir.read("err.txt");
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
  EXPECT_NE(err.find("\\x1B"), std::string::npos) << err;
  const std::string tool = "'" QOR_BINARY_DIR "/qor-replay'";
  ASSERT_EQ(
      std::system(
          ("cd '" + dir.str() + "' && " + tool + " keys evil.rec >keys.txt 2>hint.txt").c_str()),
      0);
  const std::string hint = dir.read("hint.txt");
  EXPECT_EQ(hint.find('\x1b'), std::string::npos) << hint;
  // The words after --keys-file=FILE, given to a shell as they were printed.
  const size_t at = hint.find("--keys-file=FILE ");
  ASSERT_NE(at, std::string::npos) << hint;
  const std::string words = hint.substr(at + 17, hint.find('\n', at) - at - 17);
  dir.write("words.sh", "printf '[%s]' " + words + "\n");
  ASSERT_EQ(std::system(("cd '" + dir.str() + "' && bash words.sh >words.txt").c_str()), 0);
  EXPECT_EQ(dir.read("words.txt"), "[it's][$(touch pwned)][\x1b[2J]");
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
  // --help works.
  EXPECT_EQ(std::system((tool + " --help >/dev/null").c_str()), 0);
}

TEST(Recording, KeyScriptsAndRecordingsConvertBothWays) {
  TempDir dir;
  copyDemo(dir);
  const std::string keys =
      "x{Enter} kcny {Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Left}{Down}"
      "{Space}{wait 0.35}{Space}{wait 1.5}?zap{Enter}{Down}{Down}{wait 0.25}";
  dir.write("keys.txt", keys);
  ASSERT_EQ(runQor(dir,
                   "--frontend=headless --keys-file=keys.txt --clock=08:15:00 "
                   "--audio=wav:a.wav --screen-dump=a.cells --state-dump=a.json DEMO"),
            0);
  const std::string tool = "'" QOR_BINARY_DIR "/qor-replay'";
  // A key script as a recording: the replay is the scripted run.
  ASSERT_EQ(std::system(("cd '" + dir.str() + "' && " + tool +
                         " record keys.txt --clock=08:15:00 DEMO >script.rec 2>err.txt")
                            .c_str()),
            0);
  ASSERT_EQ(runQor(dir,
                   "--frontend=headless --replay=script.rec --audio=wav:b.wav "
                   "--screen-dump=b.cells --state-dump=b.json"),
            0)
      << dir.read("err.txt");
  EXPECT_EQ(firstCellDifference(dir.read("b.cells"), dir.read("a.cells")), "");
  EXPECT_EQ(firstFieldDifference(dir.read("b.json"), dir.read("a.json")), "");
  EXPECT_TRUE(dir.read("b.wav") == dir.read("a.wav"));
  // A recording as a key script: the scripted run is the recorded one.
  ASSERT_EQ(runQor(dir,
                   "--frontend=headless --keys-file=keys.txt --key-gap=0.07 "
                   "--record=run.rec --screen-dump=c.cells --state-dump=c.json DEMO"),
            0);
  ASSERT_EQ(
      std::system(
          ("cd '" + dir.str() + "' && " + tool + " keys run.rec >again.txt 2>note.txt").c_str()),
      0);
  EXPECT_NE(dir.read("note.txt").find("--key-gap=0 --keys-file=FILE DEMO"), std::string::npos)
      << dir.read("note.txt");
  EXPECT_EQ(dir.read("again.txt").rfind("{wait 0.07}x{wait 0.07}{Enter}", 0), 0u)
      << dir.read("again.txt");
  ASSERT_EQ(runQor(dir,
                   "--frontend=headless --keys-file=again.txt --key-gap=0 --clock=12:00:00 "
                   "--screen-dump=d.cells --state-dump=d.json DEMO"),
            0);
  EXPECT_EQ(firstCellDifference(dir.read("d.cells"), dir.read("c.cells")), "");
  EXPECT_EQ(firstFieldDifference(dir.read("d.json"), dir.read("c.json")), "");
}

TEST(Recording, WatchedToItsEndAReplayEndsAsTheRecordedRun) {
  // A stored playthrough recorded in the terminal, watched at eight times
  // its pace: the same last screen and state as its headless replay.
  TempDir dir;
  const fs::path stored = fs::path(QOR_SOURCE_DIR) / "tests" / "playthroughs";
  pty::PtyTerminal t(25, 80);
  t.spawn({kQor, "--audio=none", "--replay=" + (stored / "busy.rec").string(), "--replay-speed=8",
           "--screen-dump=w.cells", "--state-dump=w.json"},
          dir.str());
  ASSERT_EQ(t.waitExit(20), 0) << t.screenText();
  std::ifstream cells(stored / "busy.cells"), state(stored / "busy.json");
  std::stringstream c, s;
  c << cells.rdbuf();
  s << state.rdbuf();
  EXPECT_EQ(firstCellDifference(dir.read("w.cells"), c.str()), "");
  EXPECT_EQ(firstFieldDifference(dir.read("w.json"), s.str()), "");
}

TEST(Recording, WatchingAReplayThenAnArrowHandsTheGameToThePlayer) {
  TempDir dir;
  copyDemo(dir);
  // A run that walks right, slowly, then down.
  ASSERT_EQ(runQor(dir,
                   "--frontend=headless --record=run.rec --state-dump=a.json --keys='"
                   "x{Enter} kcnn {wait 0.5}{Right}{wait 0.5}{Right}{wait 4}"
                   "{Down}{Down}{Down}' DEMO"),
            0);
  ASSERT_NE(dir.read("a.json").find("\"playerRow\": 16,"), std::string::npos);
  pty::PtyTerminal t(25, 80);
  t.spawn({kQor, "--audio=none", "--replay=run.rec", "--replay-speed=2", "--state-dump=w.json"},
          dir.str());
  // The replay plays the start-up and the first two steps by itself.
  ASSERT_TRUE(t.waitFor([&] { return t.cell(12, 6).chars[0] == 0x263B; }, 10)) << t.screenText();
  // Then the player presses Up: the game is theirs, and the recording's
  // steps down never come.
  t.send("\x1b[A");
  ASSERT_TRUE(t.waitFor([&] { return t.cell(11, 6).chars[0] == 0x263B; }, 5)) << t.screenText();
  t.pump(3.0);
  EXPECT_EQ(t.cell(11, 6).chars[0], 0x263Bu) << t.screenText();
  t.send("\x1b[C");
  ASSERT_TRUE(t.waitFor([&] { return t.cell(11, 7).chars[0] == 0x263B; }, 5)) << t.screenText();
  t.send("q");
  EXPECT_EQ(t.waitExit(), 0);
  const std::string state = dir.read("w.json");
  EXPECT_NE(state.find("\"playerRow\": 12,"), std::string::npos) << state;
  EXPECT_NE(state.find("\"playerCol\": 8,"), std::string::npos) << state;
}

// Runs build/qor in `dir` with its settings file in `config` (a folder
// without one: no settings).
int runQorWithSettings(const TempDir& dir, const fs::path& config, const std::string& args) {
  const std::string cmd = "cd '" + dir.str() + "' && XDG_CONFIG_HOME='" + config.string() + "' '" +
                          kQor + "' " + args + " </dev/null >out.txt 2>err.txt";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The samples of a 16-bit WAV file after its header that are not silence.
size_t loudSamples(const std::string& wav) {
  size_t n = 0;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) n += wav[i] != 0 || wav[i + 1] != 0;
  return n;
}

TEST(Recording, TheStartUpAnswersAndVolumesInForceReplayOnAMachineWithoutThem) {
  TempDir dir, settings, none, other;
  copyDemo(dir);
  settings.write("qor/qor.conf",
                 "midi = x\nmusic = off\nspeaker = on  # effects\nno-title = on\n"
                 "effects-volume = 0\n");
  // Another machine's settings answer otherwise and play loud.
  other.write("qor/qor.conf", "midi = TUNE\nmusic = on\nspeaker = off\neffects-volume = 100\n");
  const std::string keys = "{Right}{Right}{Right}{Space}{wait 0.5}{Down}{Down}{wait 1}";
  ASSERT_EQ(runQorWithSettings(dir, settings.path(),
                               "--frontend=headless --keys='" + keys +
                                   "' --audio=wav:a.wav --record=run.rec --screen-dump=a.cells "
                                   "--state-dump=a.json DEMO"),
            0)
      << dir.read("err.txt");
  const std::string rec = dir.read("run.rec");
  for (const char* line : {"\noption midi x\n", "\noption music off\n", "\noption speaker on\n",
                           "\noption no-title on\n", "\noption effects-volume 0\n"})
    EXPECT_NE(rec.find(line), std::string::npos) << line;
  EXPECT_NE(dir.read("a.json").find("\"boardDrawn\": 1"), std::string::npos);
  EXPECT_EQ(loudSamples(dir.read("a.wav")), 0u) << "the effects at volume 0";
  for (const fs::path& config : {none.path(), other.path()}) {
    SCOPED_TRACE(config.string());
    EXPECT_EQ(runQorWithSettings(dir, config,
                                 "--frontend=headless --replay=run.rec --audio=wav:b.wav "
                                 "--screen-dump=b.cells --state-dump=b.json"),
              0)
        << dir.read("err.txt");
    EXPECT_EQ(dir.read("err.txt"), "");
    EXPECT_EQ(firstCellDifference(dir.read("b.cells"), dir.read("a.cells")), "");
    EXPECT_EQ(firstFieldDifference(dir.read("b.json"), dir.read("a.json")), "");
    EXPECT_EQ(dir.read("b.wav"), dir.read("a.wav")) << "replayed silent, to the sample";
  }
}

TEST(Recording, AReplayThatGoesElsewhereSaysWhereAndEndsWithStatus3) {
  TempDir dir;
  std::string source = readFile(fs::path(QOR_SOURCE_DIR) / "worlds" / "demo.world");
  dir.write("demo.world", source);
  const std::string tool = std::string(QOR_BINARY_DIR) + "/qor-world";
  ASSERT_EQ(std::system(
                ("cd '" + dir.str() + "' && '" + tool + "' build demo.world -o DEMO.QOR >/dev/null")
                    .c_str()),
            0);
  ASSERT_EQ(runQor(dir,
                   "--frontend=headless --audio=none --keys='x{Enter} kcnn {Down}{Down}' "
                   "--record=run.rec DEMO"),
            0);
  // As recorded: nothing said, status 0.
  EXPECT_EQ(runQor(dir, "--frontend=headless --audio=none --replay=run.rec"), 0);
  EXPECT_EQ(dir.read("err.txt"), "");
  // One cell of the first board changed: the start's west neighbour is a wall.
  const size_t start = source.find("#   @");
  ASSERT_NE(start, std::string::npos);
  source[start + 3] = '#';
  dir.write("demo.world", source);
  ASSERT_EQ(std::system(
                ("cd '" + dir.str() + "' && '" + tool + "' build demo.world -o DEMO.QOR >/dev/null")
                    .c_str()),
            0);
  EXPECT_EQ(runQor(dir, "--frontend=headless --audio=none --replay=run.rec"), 2)
      << "files that differ stop the replay";
  EXPECT_EQ(runQor(dir, "--frontend=headless --audio=none --replay=run.rec --replay-force"), 3);
  const std::string err = dir.read("err.txt");
  EXPECT_NE(err.find("qor: the replay of run.rec went elsewhere: the last screen differs at row "
                     "13, column 4: (code DBh, attribute 07h) here, (code 00h, attribute 00h) "
                     "recorded\n"),
            std::string::npos)
      << err;
  // Without its last state, the last screen is still checked.
  std::string rec = dir.read("run.rec"), kept;
  std::istringstream lines(rec);
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("last-state ")) kept += line + "\n";
  dir.write("run.rec", kept);
  EXPECT_EQ(runQor(dir, "--frontend=headless --audio=none --replay=run.rec --replay-force"), 3);
  EXPECT_NE(dir.read("err.txt").find("went elsewhere: the last screen differs at row 13"),
            std::string::npos)
      << dir.read("err.txt");
}

}  // namespace
}  // namespace qor::test
