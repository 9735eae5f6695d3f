// Saved games through the real program on the headless host: S saves, Q
// ends, `qor --continue` goes on; what follows must be what an unbroken
// game does. And the refusals of --continue, which touch nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/terminal_pty.h"
#include "support/wav_analysis.h"
#include "support/world_fixture.h"
#include "support/xvfb.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

const std::string kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const std::string kWorlds = std::string(QOR_BINARY_DIR) + "/worlds";

// Row 1: the start, a heart, a gem, a torch, ammunition, the light blue key
// and its door; row 3 ammunition and a breakable wall far enough off that a
// shot is still flying a key later. The north edge is open: Up from row 1
// crosses.
std::string testWorld() {
  std::string row1 = "@+*!=bB";
  row1.resize(40, ' ');
  row1 += ":#";
  std::string row3 = "   =";
  row3.resize(30, ' ');
  row3 += ":";
  return makeWorld({row1, "", row3}, {"", "", "", "          @"}, {.north = 1});
}

const std::string kArgs = "--midi=DEMO --speaker=on --no-title --soundfont=" + kSoundFont;

struct Played {
  ProgramRun program;
  std::vector<int16_t> wav;
  std::string err;
};

Played play(const TempDir& dir, const std::string& args, const std::string& keys) {
  Played r;
  r.program = runProgram(dir, args + " --audio=wav:F.wav", keys);
  r.wav = readWav(dir.path() / "F.wav");
  r.err = dir.read("err.txt");
  return r;
}

// Empty when `part` is the sound of `whole` from sample `from` on (the last
// sample of `part` may lie past the end of `whole`: the runs end on their
// own clocks), else where they part.
std::string soundDiffers(const std::vector<int16_t>& whole, size_t from,
                         const std::vector<int16_t>& part) {
  if (from + part.size() > whole.size() + 1) return "the continued game's sound is longer";
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < part.size() && from + i < whole.size(); ++i)
    if (part[i] != whole[from + i] && differ++ == 0) first = i;
  if (differ == 0) return "";
  return std::to_string(differ) + " samples differ, from sample " + std::to_string(first) +
         " after the save";
}

// The state dump without the fields that hold clock readings or a music
// clock taken from them: at another time of day the single-precision
// readings fall on other ticks and round otherwise.
std::string withoutClockReadings(const std::string& json) {
  std::istringstream in(json);
  std::string out;
  for (std::string line; std::getline(in, line);)
    if (line.find("\"shotTime\"") == std::string::npos &&
        line.find("\"midiStartTime\"") == std::string::npos &&
        line.find("\"midiTimeShown\"") == std::string::npos)
      out += line + "\n";
  return out;
}

// Everything in the folder, by name.
std::map<std::string, std::string> filesIn(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) out[e.path().lexically_relative(dir).string()] = readFile(e.path());
  return out;
}

fs::path onlySave(const TempDir& dir) {
  std::vector<fs::path> saves;
  for (const auto& e : fs::directory_iterator(dir.path() / "data" / "qor" / "saves"))
    if (e.path().extension() == ".sav") saves.push_back(e.path());
  EXPECT_EQ(saves.size(), 1u);
  return saves.empty() ? fs::path{} : saves[0];
}

// Runs qor in `dir` (or its folder `sub`) with only `args` (no key script),
// its settings and saves the folder's own; standard error into `err`.
// Returns the exit status. `before`: shell text run first (a limit).
int runBare(const TempDir& dir, const std::string& args, std::string& err,
            const std::string& before = "", const std::string& sub = ".") {
  static std::atomic<int> runs{0};
  const fs::path errFile = dir.path().parent_path() /
                           (dir.path().filename().string() + "." + std::to_string(runs++) + ".err");
  const std::string cmd = "cd '" + dir.str() + "/" + sub +
                          "' && unset DISPLAY WAYLAND_DISPLAY && " + before + "XDG_CONFIG_HOME='" +
                          dir.str() + "/config' XDG_DATA_HOME='" + dir.str() +
                          "/data' '" QOR_BINARY_DIR "/qor' --frontend=headless " + args +
                          " </dev/null >/dev/null 2>'" + errFile.string() + "'";
  const int rc = std::system(cmd.c_str());
  err = readFile(errFile);
  fs::remove(errFile);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

struct Case {
  const char* name;
  const char* music;   // --music=
  const char* before;  // the keys before S
  const char* after;   // the keys after --continue
  double saveAt;       // seconds into the run when S comes (keys 0.1 s apart)
  // S comes while a shot step waits: the game reads it when the step is
  // done, up to 0.05 s later, and the save is of that moment.
  bool readLate = false;
};

// Keys come 0.1 s apart, so an unbroken game with one key's time in place
// of S meets the M keys at the moment the continued game does. The save is
// taken before the notice shows, so a continued game never shows it; the
// first run's notice goes with that run.
const Case kCases[] = {
    {"moves", "off", "{Down}{Right}", "{Right}{Up}{Left}", 0.3},
    {"pickups", "off", "{Right}{Right}", "{Right}{Right}{Right}", 0.3},
    {"door", "off", "{Right}{Right}{Right}{Right}{Right}", "{Right}{Right}", 0.6},
    {"shot_in_flight", "off", "{Down}{Down}{Right}{Right}{Right}{Space}", "{wait 2}{Down}", 0.7,
     true},
    {"crossing", "off", "{Up}", "{Right}{Down}", 0.2},
    {"music_on", "on", "{Right}", "{wait 1}m{Right}", 0.2},
    {"music_stopped", "on", "m{Right}", "{wait 1}m{Right}", 0.3},
    {"after_pause", "off", "{Right}p{Down}", "{Right}", 0.4},
};

class ContinuedGame : public testing::TestWithParam<Case> {};

TEST_P(ContinuedGame, GoesOnAsAnUnbrokenGame) {
  const Case& c = GetParam();
  TempDir dir;
  dir.write("W.QOR", testWorld());
  fs::copy_file(kWorlds + "/DEMO.MID", dir.path() / "DEMO.MID");
  const std::string args = kArgs + " --music=" + c.music;

  const Played reference = play(dir, args + " W", std::string(c.before) + "{wait 0.1}" + c.after);
  ASSERT_EQ(reference.program.status, 0) << reference.err;

  const Played saved = play(dir, args + " W", std::string(c.before) + "Sq");
  ASSERT_EQ(saved.program.status, 0) << saved.err;
  const fs::path save = onlySave(dir);

  // At the time of day the save was made: the very same run.
  char clock[32];
  std::snprintf(clock, sizeof clock, "12:00:%05.2f", c.saveAt);
  const Played continued =
      play(dir, "--soundfont=" + kSoundFont + " --clock=" + clock + " --continue W", c.after);
  ASSERT_EQ(continued.program.status, 0) << continued.err;
  EXPECT_EQ(continued.program.screen, reference.program.screen);
  EXPECT_EQ(continued.program.state, reference.program.state);
  // The sample of the save: where the headless host's time stood at S
  // (the keys before it have no waits).
  double t = 0;
  for (int k = 0; k < static_cast<int>(c.saveAt * 10 + 0.5); ++k) t += 0.1;
  auto from = static_cast<size_t>(std::floor(t * 48000));
  std::vector<int16_t> sound = continued.wav;
  if (c.readLate) {
    // The sound of the shot's tune up to the next key, found in the
    // unbroken game's within the step's 0.05 s after S.
    sound.resize(static_cast<size_t>(1.9 * 48000));
    size_t at = from;
    while (at < from + 2400 && !soundDiffers(reference.wav, at, sound).empty()) ++at;
    from = at;
  }
  ASSERT_LE(from + sound.size(), reference.wav.size() + 1);
  EXPECT_EQ(soundDiffers(reference.wav, from, sound), "");

  // At another time of day: the same game, its clock readings moved along
  // (an afternoon hour: the single-precision readings keep the same
  // resolution as at noon).
  const Played later =
      play(dir, "--soundfont=" + kSoundFont + " --clock=15:17:41.50 --continue W", c.after);
  ASSERT_EQ(later.program.status, 0) << later.err;
  EXPECT_EQ(later.program.screen, reference.program.screen);
  EXPECT_EQ(withoutClockReadings(later.program.state),
            withoutClockReadings(reference.program.state));
  // The music clock carries on: within a clock tick of the unbroken game's.
  EXPECT_NEAR(later.program.number("midiTimeShown"), reference.program.number("midiTimeShown"),
              0.06);
  std::vector<int16_t> laterSound = later.wav;
  laterSound.resize(std::min(laterSound.size(), sound.size()));
  EXPECT_EQ(soundDiffers(reference.wav, from, laterSound), "") << "at another time of day";
}

INSTANTIATE_TEST_SUITE_P(Scripts, ContinuedGame, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// Each refusal names its reason, ends with status 2 and changes nothing in
// the folder (world, saves, no dumps).
TEST(ContinueRefusal, SaysWhyAndTouchesNothing) {
  struct Refusal {
    const char* name;
    void (*spoil)(const TempDir& dir, const fs::path& save);
    const char* says;
  };
  const Refusal refusals[] = {
      {"no save", [](const TempDir&, const fs::path& save) { fs::remove(save); },
       "there is no saved game for"},
      {"changed world",
       [](const TempDir& dir, const fs::path&) {
         std::string w = dir.read("W.QOR");
         w[20] = static_cast<char>(w[20] ^ 1);
         dir.write("W.QOR", w);
       },
       "has changed since it was saved"},
      {"truncated",
       [](const TempDir&, const fs::path& save) { fs::resize_file(save, fs::file_size(save) / 2); },
       "is damaged"},
      {"one byte changed",
       [](const TempDir&, const fs::path& save) {
         std::string b = readFile(save);
         b[b.size() / 2] = static_cast<char>(b[b.size() / 2] ^ 0x10);
         std::FILE* f = std::fopen(save.c_str(), "wb");
         std::fwrite(b.data(), 1, b.size(), f);
         std::fclose(f);
       },
       "checksum does not match"},
      {"future version",
       [](const TempDir&, const fs::path& save) {
         std::string b = readFile(save);
         b[8] = 2;  // the version after the 8-byte signature
         std::FILE* f = std::fopen(save.c_str(), "wb");
         std::fwrite(b.data(), 1, b.size(), f);
         std::fclose(f);
       },
       "format version 2; this qor reads version 1"},
      {"not a save",
       [](const TempDir&, const fs::path& save) {
         std::FILE* f = std::fopen(save.c_str(), "wb");
         std::fputs("hello", f);
         std::fclose(f);
       },
       "is not a saved game"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    dir.write("W.QOR", testWorld());
    ASSERT_EQ(runProgram(dir, kArgs + " --music=off W", "{Right}Sq").status, 0);
    r.spoil(dir, onlySave(dir));
    for (const char* f : {"err.txt", "out.txt", "keys.txt", "F.cells", "F.json", "F.wav"})
      fs::remove(dir.path() / f);
    const auto before = filesIn(dir.path());
    std::string err;
    EXPECT_EQ(runBare(dir, "--keys=q --screen-dump=F.cells --continue W", err), 2);
    EXPECT_NE(err.find(r.says), std::string::npos) << err;
    const auto after = filesIn(dir.path());
    const auto& expected = before;
    EXPECT_TRUE(after == expected) << "the refusal changed the folder";
  }
}

// A world with its tune in a folder of its own, saved there with the music
// on: `--continue`, with or without the world's name, from another folder
// goes on in the world's folder, the tune handed to the driver again (the
// options' files stay where the player is). With the tune gone it says to
// add --music=off, which goes on without the music.
TEST(ContinueFromAnywhere, GoesOnInTheWorldsFolder) {
  TempDir dir;
  dir.write("w/W.QOR", testWorld());
  fs::copy_file(kWorlds + "/DEMO.MID", dir.path() / "w" / "DEMO.MID");
  fs::create_directories(dir.path() / "elsewhere");
  std::string err;
  ASSERT_EQ(runBare(dir, kArgs + " --music=on --keys='{Right}Sq' W", err, "", "w"), 0) << err;
  const std::string after = " --keys='{wait 0.5}{Right}q' --state-dump=S.json";
  auto state = [&] {
    ProgramRun run;
    run.state = readFile(dir.path() / "elsewhere" / "S.json");
    fs::remove(dir.path() / "elsewhere" / "S.json");
    return run;
  };
  for (const char* tail : {"", " w", " W.qor"}) {
    SCOPED_TRACE(tail);
    EXPECT_EQ(runBare(dir, "--soundfont=" + kSoundFont + after + " --continue" + tail, err, "",
                      "elsewhere"),
              0)
        << err;
    const ProgramRun run = state();
    EXPECT_EQ(run.number("playerCol"), 3);
    EXPECT_EQ(run.number("musicEnabled"), 1);
    EXPECT_EQ(run.number("midiLoaded"), -1);
  }
  EXPECT_EQ(runBare(dir, "--continue NOTHERE" + after, err, "", "elsewhere"), 2);
  EXPECT_NE(err.find("there is no NOTHERE.QOR in this folder and there is no saved game"),
            std::string::npos)
      << err;

  fs::rename(dir.path() / "w" / "DEMO.MID", dir.path() / "w" / "gone.mid");
  EXPECT_EQ(runBare(dir, "--continue" + after, err, "", "elsewhere"), 2);
  EXPECT_NE(err.find("MIDI file DEMO.MID is not in"), std::string::npos) << err;
  EXPECT_NE(err.find("--music=off"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere" / "S.json"));
  EXPECT_EQ(runBare(dir, "--continue --music=off" + after, err, "", "elsewhere"), 0) << err;
  const ProgramRun silent = state();
  EXPECT_EQ(silent.number("playerCol"), 3);
  EXPECT_EQ(silent.number("musicEnabled"), 0);
  EXPECT_EQ(silent.number("midiLoaded"), 0);
}

// A saves folder that cannot be made: "Not saved" in the notice's place,
// the game goes on, and standard error says so at the end.
TEST(SaveFailure, ShowsNotSavedAndPlaysOn) {
  TempDir dir;
  dir.write("W.QOR", testWorld());
  dir.write("data", "a file where the folder would go");
  const ProgramRun during = runProgram(dir, kArgs + " --music=off W", "{Right}S");
  EXPECT_EQ(during.text(4, 66, 9), "Not saved");
  EXPECT_EQ(during.cell(4, 66).attr, 0x9E);  // yellow blinking on blue
  const ProgramRun run = runProgram(dir, kArgs + " --music=off W", "{Right}S{wait 2}{Right}q");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.number("playerCol"), 3);
  EXPECT_NE(dir.read("err.txt").find("qor: the game was not saved: cannot make the folder"),
            std::string::npos)
      << dir.read("err.txt");
}

// The saves folder holds a save and the one before it.
struct TwoSaves {
  fs::path save, backup;
  std::string saveBytes, backupBytes;
};
TwoSaves makeTwoSaves(const TempDir& dir) {
  TwoSaves t;
  EXPECT_EQ(runProgram(dir, kArgs + " --music=off W", "{Right}Sq").status, 0);
  EXPECT_EQ(runProgram(dir, kArgs + " --music=off W", "{Right}{Right}Sq").status, 0);
  t.save = onlySave(dir);
  t.backup = t.save.string() + "~";
  t.saveBytes = readFile(t.save);
  t.backupBytes = readFile(t.backup);
  EXPECT_FALSE(t.backupBytes.empty());
  EXPECT_NE(t.saveBytes, t.backupBytes);
  return t;
}

// Nothing in the folder but the save and its backup (no temporary file).
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A save that cannot be written whole, under a file size limit or on a
// full disk, says "Not saved" and leaves the save and its backup byte for
// byte as they were.
TEST(SaveFailure, AFailingSaveLeavesBothFilesAsTheyWere) {
  TempDir dir;
  dir.write("W.QOR", testWorld());
  const TwoSaves before = makeTwoSaves(dir);
  const fs::path folder = before.save.parent_path();
  const auto names = namesIn(folder);
  const std::string keys = kArgs + " --music=off '--keys={Right}{Right}{Right}S{wait 2}q' W";
  std::string err;
  EXPECT_EQ(runBare(dir, keys, err, "ulimit -f 20 && "), 0) << err;
  EXPECT_NE(err.find("the game was not saved"), std::string::npos) << err;
  EXPECT_NE(err.find("File too large"), std::string::npos) << err;
  EXPECT_EQ(readFile(before.save), before.saveBytes);
  EXPECT_EQ(readFile(before.backup), before.backupBytes);
  EXPECT_EQ(namesIn(folder), names);
}

TEST(SaveFailure, OnAFullDiskLeavesBothFilesAsTheyWere) {
  TempDir dir;
  dir.write("W.QOR", testWorld());
  const TwoSaves before = makeTwoSaves(dir);
  // The saves folder on a small tmpfs of its own, filled up.
  const fs::path saves = dir.path() / "data" / "qor" / "saves";
  const fs::path kept = dir.path() / "kept";
  fs::rename(saves, kept);
  fs::create_directory(saves);
  const std::string mount =
      "mount -t tmpfs -o size=256k tmpfs '" + saves.string() + "' 2>/dev/null";
  if (::geteuid() != 0 || std::system(("timeout 10 " + mount).c_str()) != 0)
    GTEST_SKIP() << "mounting a tmpfs needs root";
  struct Unmount {
    fs::path at;
    ~Unmount() { std::system(("timeout 10 umount '" + at.string() + "'").c_str()); }
  } unmount{saves};
  for (const auto& e : fs::directory_iterator(kept))
    fs::copy(e.path(), saves / e.path().filename());
  std::system(
      ("dd if=/dev/zero of='" + (saves / "filler").string() + "' bs=4k 2>/dev/null; sync").c_str());
  const auto names = namesIn(saves);
  std::string err;
  const std::string keys = kArgs + " --music=off '--keys={Right}{Right}{Right}S{wait 2}q' W";
  EXPECT_EQ(runBare(dir, keys, err), 0) << err;
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  EXPECT_EQ(readFile(before.save), before.saveBytes);
  EXPECT_EQ(readFile(before.backup), before.backupBytes);
  EXPECT_EQ(namesIn(saves), names);
}

// A save in the place of a link or of something that is no file is
// refused, and what the link leads to (here the world itself) is kept.
TEST(SaveFailure, ALinkOrDeviceInTheSavesPlaceIsRefused) {
  struct Placed {
    const char* name;
    void (*place)(const fs::path& save, const fs::path& world);
    const char* says;
  } cases[] = {
      {"a link to the world",
       [](const fs::path& save, const fs::path& world) {
         fs::remove(save);
         fs::create_symlink(world, save);
       },
       "is a symbolic link"},
      {"a backup that is a link",
       [](const fs::path& save, const fs::path& world) {
         fs::remove(save.string() + "~");
         fs::create_symlink(world, save.string() + "~");
       },
       "is a symbolic link"},
      {"a folder",
       [](const fs::path& save, const fs::path&) {
         fs::remove(save);
         fs::create_directory(save);
       },
       "is not a regular file"},
  };
  for (const Placed& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("W.QOR", testWorld());
    const TwoSaves before = makeTwoSaves(dir);
    c.place(before.save, dir.path() / "W.QOR");
    std::string err;
    EXPECT_EQ(runBare(dir, kArgs + " --music=off '--keys={Right}S{wait 2}q' W", err), 0) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(dir.read("W.QOR"), testWorld());
  }
}

// Four games of one world saving at once: each save is whole, none fails
// (none takes away another's file as it is being written).
TEST(SaveFailure, FourGamesSavingOneWorldAtOnceAllSave) {
  TempDir dir;
  dir.write("W.QOR", testWorld());
  std::string keys;
  for (int i = 0; i < 100; ++i) keys += (i % 2 ? "{Left}S{wait 1}" : "{Right}S{wait 1}");
  keys += "q";
  dir.write("keys.txt", keys);
  std::vector<std::thread> games;
  std::vector<std::string> errs(4);
  std::vector<int> status(4, -1);
  for (int g = 0; g < 4; ++g)
    games.emplace_back([&, g] {
      status[g] = runBare(dir, kArgs + " --music=off --keys-file=keys.txt W", errs[g]);
    });
  for (std::thread& t : games) t.join();
  for (int g = 0; g < 4; ++g) {
    EXPECT_EQ(status[g], 0) << errs[g];
    EXPECT_EQ(errs[g].find("not saved"), std::string::npos) << errs[g];
  }
  std::string err;
  EXPECT_EQ(runBare(dir, "--keys=q --continue W", err), 0) << err;
}

// Every file a run reads is an input no output replaces, however it was
// named: typed at a prompt, taken from the save continued, or the
// recording replayed. Each run fails (status 2) with a line naming both,
// and the input stays byte for byte.
TEST(OutputsOverInputs, NamedAtAPromptBySaveOrByReplayAreNeverReplaced) {
  const std::string tune = readFile(kWorlds + "/DEMO.MID");
  const std::string saveArgs = " --speaker=on --no-title --music=on --soundfont=" + kSoundFont;
  struct Clash {
    const char* name;
    std::string args;  // after a save of W (music TUNE) was made; SAVE: its path
    const char* keys;
    const char* input;  // the file that must stay (SAVE: the save)
    const char* says;
  } cases[] = {
      {"a recording over the world typed", "--midi=TUNE" + saveArgs + " --record=W.QOR",
       "W{Enter}{wait 1}q", "W.QOR", "--record="},
      {"a sound file over the tune typed",
       "W --speaker=on --no-title --music=off --audio=wav:TUNE.MID", "TUNE{Enter}{wait 1}q",
       "TUNE.MID", "--audio=wav:"},
      {"a recording over the tune typed (music off: named, never read)",
       "W --speaker=on --no-title --music=off --record=TUNE.MID", "TUNE{Enter}{wait 1}q",
       "TUNE.MID", "--record="},
      {"a state dump over the tune typed",
       "W --speaker=on --no-title --music=off --state-dump=TUNE.MID", "TUNE{Enter}{wait 1}q",
       "TUNE.MID", "--state-dump="},
      {"a recording over the save's tune", "--continue W --record=TUNE.MID", "{wait 1}q",
       "TUNE.MID", "--record="},
      {"a recording over the save", "--continue W --record=SAVE", "q", "SAVE", "the saved game"},
      {"a state dump over the save", "--continue W --state-dump=SAVE", "q", "SAVE",
       "the saved game"},
      {"a sound file over the save", "--continue W --audio=wav:SAVE", "q", "SAVE",
       "the saved game"},
      {"a recording over the one replayed", "--replay=R.rec --record=R.rec", "", "R.rec",
       "the recording replayed"},
  };
  for (const Clash& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("W.QOR", testWorld());
    dir.write("TUNE.MID", tune);
    ASSERT_EQ(
        runProgram(dir, "--midi=TUNE" + saveArgs + " --record=R.rec W", "{Right}S{wait 1}q").status,
        0)
        << dir.read("err.txt");
    const std::string save = onlySave(dir).string();
    std::string args = c.args;
    if (const size_t at = args.find("SAVE"); at != std::string::npos) args.replace(at, 4, save);
    const std::string input =
        std::string(c.input) == "SAVE" ? save : (dir.path() / c.input).string();
    const std::string before = readFile(input);
    std::string err;
    dir.write("keys.txt", c.keys);
    EXPECT_EQ(runBare(dir, args + (*c.keys ? " --keys-file=keys.txt" : ""), err), 2) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_NE(err.find("an output never overwrites an input"), std::string::npos) << err;
    EXPECT_EQ(readFile(input), before);
  }
}

// The notice while it stands, and the screen after it as before the key.
TEST(SaveNotice, StandsAMomentAndGoes) {
  TempDir dir;
  dir.write("W.QOR", testWorld());
  const ProgramRun plain = runProgram(dir, kArgs + " --music=off W", "{Right}{wait 2}");
  const ProgramRun during = runProgram(dir, kArgs + " --music=off W", "{Right}S");
  EXPECT_EQ(during.text(4, 66, 9), "Saved... ");
  EXPECT_EQ(during.cell(4, 66).attr, 0x9E);
  const ProgramRun after = runProgram(dir, kArgs + " --music=off W", "{Right}S{wait 2}");
  EXPECT_EQ(after.screen, plain.screen);
  // A second save keeps the first beside it.
  ASSERT_EQ(runProgram(dir, kArgs + " --music=off W", "{Right}{Right}Sq").status, 0);
  const fs::path save = onlySave(dir);
  EXPECT_TRUE(fs::exists(save.string() + "~"));
}

// A recording of a continued game holds the save it started from and
// replays to the same end; replaying it (S included) writes no save.
TEST(ContinuedRecording, HoldsTheSaveAndReplays) {
  TempDir dir;
  dir.write("W.QOR", testWorld());
  ASSERT_EQ(runProgram(dir, kArgs + " --music=off W", "{Right}{Right}Sq").status, 0);
  const ProgramRun recorded =
      runProgram(dir, "--continue --record=c.rec W", "{Down}{Down}{Right}{Right}S{Space}{wait 1}q");
  ASSERT_EQ(recorded.status, 0) << dir.read("err.txt");
  EXPECT_NE(dir.read("c.rec").find("\ncontinue "), std::string::npos);
  const fs::path save = onlySave(dir);
  fs::remove(save);
  fs::remove(save.string() + "~");
  std::string err;
  EXPECT_EQ(runBare(dir, "--replay=c.rec --screen-dump=R.cells --state-dump=R.json", err), 0)
      << err;
  EXPECT_TRUE(readCells(dir.path() / "R.cells") == recorded.screen);
  EXPECT_EQ(dir.read("R.json"), recorded.state);
  EXPECT_TRUE(fs::is_empty(dir.path() / "data" / "qor" / "saves"));
}

// In the terminal: S shows the notice in the sidebar and it goes again; Q
// ends; `qor --continue` shows the board and sidebar as they were.
TEST(SavedGameInTheTerminal, TheNoticeThenTheSameBoardAfterContinue) {
  TempDir dir;
  dir.write("W.QOR", testWorld());
  dir.write("TUNE.MID", std::string(1, '\0'));
  const std::string qor = "XDG_DATA_HOME='" + dir.str() + "/data' XDG_CONFIG_HOME='" + dir.str() +
                          "/config' exec '" QOR_BINARY_DIR
                          "/qor' --frontend=terminal --audio=none ";
  std::vector<std::string> before;
  {
    pty::PtyTerminal t(25, 80);
    t.spawn({"/bin/sh", "-c", qor + "--midi=TUNE --music=off --speaker=off --no-title W"},
            dir.str());
    ASSERT_TRUE(t.waitForText("Be quiet")) << t.screenText();
    t.send("\x1b[C");
    ASSERT_TRUE(t.waitForText("Health: 150")) << t.screenText();
    t.send("\x1b[B");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(1).find("\xE2\x98\xBB") != std::string::npos; }))
        << t.screenText();
    for (int r = 0; r < 23; ++r) before.push_back(t.rowText(r));
    t.send("S");
    ASSERT_TRUE(t.waitForText("Saved...")) << t.screenText();
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(3).find("Saved") == std::string::npos; }))
        << t.screenText();
    t.send("q");
    EXPECT_EQ(t.waitExit(), 0);
  }
  pty::PtyTerminal t(25, 80);
  t.spawn({"/bin/sh", "-c", qor + "--continue W"}, dir.str());
  // The whole picture, once it has all arrived.
  auto asBefore = [&] {
    for (int r = 0; r < 23; ++r)
      if (t.rowText(r) != before[static_cast<size_t>(r)]) return false;
    return true;
  };
  EXPECT_TRUE(t.waitFor(asBefore)) << t.screenText();
  t.send("q");
  EXPECT_EQ(t.waitExit(), 0);
}

// In a window under Xvfb: S shows the notice (it blinks: one of a few
// pictures in its second shows it) and it goes; Q ends; `qor --continue`
// shows the very same picture.
TEST(SavedGameInAWindow, TheNoticeThenTheSamePictureAfterContinue) {
  using namespace std::chrono_literals;
  if (!haveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_TRUE(haveProgram("xdotool") && haveProgram("import") && haveProgram("compare"));
  Xvfb xvfb(1600, 1200);
  ASSERT_TRUE(xvfb.up()) << "no Xvfb started on :90..:189";
  TempDir dir;
  dir.write("W.QOR", testWorld());
  dir.write("TUNE.MID", std::string(1, '\0'));
  auto x = [&](const std::string& cmd) {
    return output("DISPLAY=" + xvfb.display() + " " + cmd + " 2>/dev/null");
  };
  auto play = [&](const std::vector<std::string>& args, std::string& window) {
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "XDG_DATA_HOME=" + dir.str() + "/data",
                                     "XDG_CONFIG_HOME=" + dir.str() + "/config",
                                     QOR_BINARY_DIR "/qor",
                                     "--frontend=window",
                                     "--scale=1",
                                     "--audio=none"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = spawn(argv, dir.str(), xvfb.display());
    EXPECT_TRUE(waitFor(
        [&] {
          window = x("xdotool search --name '^QOR$' | head -n 1");
          while (!window.empty() && window.back() == '\n') window.pop_back();
          return !window.empty();
        },
        60000ms))
        << dir.read("err.txt");
    return pid;
  };
  auto shot = [&](const std::string& window, const std::string& name) {
    x("import -window " + window + " " + (dir.path() / name).string());
  };
  // Pixels that differ between two pictures; -1 when they cannot be compared.
  auto differ = [&](const std::string& a, const std::string& b) {
    const std::string n = output("compare -metric AE '" + (dir.path() / a).string() + "' '" +
                                 (dir.path() / b).string() + "' null: 2>&1");
    return !n.empty() && std::isdigit(static_cast<unsigned char>(n[0]))
               ? std::strtol(n.c_str(), nullptr, 10)
               : -1L;
  };
  // Waits until the window's picture stands still, into `name`.
  auto still = [&](const std::string& window, const std::string& name) {
    shot(window, "last.png");
    return waitFor(
        [&] {
          std::this_thread::sleep_for(100ms);
          shot(window, name);
          const bool same = differ("last.png", name) == 0;
          std::filesystem::copy_file(dir.path() / name, dir.path() / "last.png",
                                     std::filesystem::copy_options::overwrite_existing);
          return same;
        },
        60000ms);
  };
  auto finish = [&](pid_t pid, const std::string& window) {
    x("xdotool key --window " + window + " q");
    int status = -1;
    // The exit screen stays until a key: Enter, again until it has come.
    const bool ended = waitFor(
        [&] {
          if (waitpid(pid, &status, WNOHANG) == pid) return true;
          std::this_thread::sleep_for(200ms);
          x("xdotool key --window " + window + " Return");
          return false;
        },
        60000ms);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir.read("err.txt");
  };

  std::string window;
  pid_t pid = play({"--midi=TUNE", "--music=off", "--speaker=off", "--no-title", "W"}, window);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(still(window, "start.png"));  // the first board drawn
  x("xdotool key --delay 100 --window " + window + " Right Down");
  ASSERT_TRUE(still(window, "before.png"));
  ASSERT_GT(differ("start.png", "before.png"), 0) << "the player did not move";
  x("xdotool key --window " + window + " s");
  bool noticed = false;
  for (int i = 0; i < 6 && !noticed; ++i) {
    shot(window, "during.png");
    noticed = differ("before.png", "during.png") > 0;
  }
  EXPECT_TRUE(noticed) << "the notice never showed";
  EXPECT_TRUE(waitFor(
      [&] {
        shot(window, "after-notice.png");
        return differ("before.png", "after-notice.png") == 0;
      },
      30000ms))
      << "the notice did not go";
  finish(pid, window);

  pid = play({"--continue", "W"}, window);
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(waitFor(
      [&] {
        shot(window, "continued.png");
        return differ("before.png", "continued.png") == 0;
      },
      30000ms))
      << "the continued game's picture is not the saved one";
  finish(pid, window);
}

}  // namespace
}  // namespace qor::test
