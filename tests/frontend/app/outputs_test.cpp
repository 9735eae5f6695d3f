// Outputs and inputs of the program that fail: a dump or WAV file that
// cannot be created, written or closed, and key script files that are no
// files. Each ends the run with a line on standard error and status 2, and
// leaves no half-written file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

namespace qor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct QorRun {
  int status = -1;
  std::string err;
};

// Runs `qor ARGS` in `dir` through the shell (`before` is shell text run
// first, e.g. a limit), with standard error in err.txt.
QorRun runQor(const TempDir& dir, const std::string& args, const std::string& before = "") {
  const std::string cmd = "cd '" + dir.str() + "' && " + before +
                          " '" QOR_BINARY_DIR "/qor' --frontend=headless " + args +
                          " </dev/null >out.txt 2>err.txt";
  const int rc = std::system(("sh -c \"" + cmd + "\"").c_str());
  QorRun r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  std::ifstream f(dir.path() / "err.txt");
  r.err = {std::istreambuf_iterator<char>(f), {}};
  return r;
}

int lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// No temporary file (".NAME.XXXXXX") is left in the folder.
bool noTemporaries(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with(".")) return false;
  return true;
}

// The start-up answered and the game quit at once.
const char* kQuitKeys = "--keys=x{Enter}{Enter}_{Enter}_kcnn_q";

TEST(FailedOutputs, EachEndsTheRunWithStatusTwoAndLeavesNothingHalfWritten) {
  struct Case {
    const char* what;
    std::string args;
    const char* message;  // in the line on standard error
  } cases[] = {
      {"a missing folder", "--screen-dump=nowhere/F.cells",
       "cannot create nowhere/F.cells: No such file or directory"},
      {"a folder that is a file", "--state-dump=plain/F.json",
       "cannot create plain/F.json: Not a directory"},
      {"a full disk", "--screen-dump=full.txt", "No space left on device"},
      {"a full disk for the state", "--state-dump=full.json", "No space left on device"},
      {"a folder as the file", "--screen-dump=adir.txt", "it is a folder"},
      {"a sound file in a missing folder", "--audio=wav:nowhere/S.wav",
       "cannot create the sound file nowhere/S.wav"},
      {"a sound file on a full disk", "--audio=wav:full.wav", "cannot write the sound file"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("plain", "a file, not a folder");
    fs::create_directory(dir.path() / "adir.txt");
    for (const char* link : {"full.txt", "full.json", "full.wav"})
      fs::create_symlink("/dev/full", dir.path() / link);
    const QorRun r = runQor(dir, std::string(kQuitKeys) + " " + c.args + " A");
    EXPECT_EQ(r.status, 2) << c.what << ": " << r.err;
    EXPECT_EQ(lines(r.err), 1) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_TRUE(noTemporaries(dir.path())) << c.what;
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere")) << c.what;
    EXPECT_TRUE(fs::is_symlink(dir.path() / "full.txt")) << c.what;
  }
}

TEST(FailedOutputs, AFileThatCannotBeWrittenWholeKeepsWhatWasThere) {
  // The file size limit stops the dump half way (the signal ignored, the
  // write fails): the old dump stays as it was, no temporary file is left.
  TempDir dir;
  dir.write("F.cells", "the last run's dump");
  const QorRun r = runQor(dir, std::string(kQuitKeys) + " --screen-dump=F.cells A",
                          "trap '' XFSZ; ulimit -f 4;");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("F.cells: File too large"), std::string::npos) << r.err;
  EXPECT_EQ(dir.read("F.cells"), "the last run's dump");
  EXPECT_TRUE(noTemporaries(dir.path()));
}

// Without any help from the shell: the programs ignore SIGXFSZ themselves,
// so a write past `ulimit -f` fails as on a full disk, with its message, the
// old file kept and no temporary file left.
TEST(FailedOutputs, AFileSizeLimitFailsTheOutputAndKillsNothing) {
  for (const char* output : {"--screen-dump=F.cells", "--audio=wav:F.wav"}) {
    TempDir dir;
    const std::string name = std::string(output).substr(std::string(output).rfind('F'));
    dir.write(name, "the last run's file");
    const QorRun r = runQor(dir, std::string(kQuitKeys) + " " + output + " A", "ulimit -f 4;");
    EXPECT_EQ(r.status, 2) << output << ": " << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << output << ": " << r.err;
    EXPECT_EQ(dir.read(name), "the last run's file") << output;
    EXPECT_TRUE(noTemporaries(dir.path())) << output;
  }
}

// An output keeps an existing file's mode and gives a new one the umask's;
// a dangling link creates the file it names; a killed save's hidden
// temporary file goes at the next save once it is a minute old (a younger
// one may be another run's, being written).
TEST(FailedOutputs, ModesLinksAndStaleTemporaries) {
  TempDir dir;
  dir.write("old.txt", "x");
  fs::permissions(dir.path() / "old.txt", fs::perms(0600));
  fs::create_symlink("target.txt", dir.path() / "link.txt");
  dir.write(".new.txt.Ab12Cd", "a killed save's half");
  fs::last_write_time(dir.path() / ".new.txt.Ab12Cd",
                      fs::file_time_type::clock::now() - std::chrono::minutes(2));
  dir.write(".old.txt.Ef34Gh", "another run's save being written");
  const QorRun r =
      runQor(dir,
             std::string(kQuitKeys) +
                 " --screen-dump=old.txt --screen-dump=link.txt --screen-dump=new.txt A",
             "umask 027;");
  EXPECT_EQ(r.status, 0) << r.err;
  auto mode = [&](const char* f) {
    return static_cast<int>(fs::status(dir.path() / f).permissions() & fs::perms::all);
  };
  EXPECT_EQ(mode("old.txt"), 0600);
  EXPECT_EQ(mode("new.txt"), 0640);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
  EXPECT_GT(fs::file_size(dir.path() / "target.txt"), 0u);
  EXPECT_FALSE(fs::exists(dir.path() / ".new.txt.Ab12Cd"));
  EXPECT_TRUE(fs::exists(dir.path() / ".old.txt.Ef34Gh"));
}

TEST(FailedOutputs, GoodOutputsStillSucceed) {
  TempDir dir;
  fs::create_symlink("/dev/null", dir.path() / "null.cells");
  const QorRun r =
      runQor(dir, std::string(kQuitKeys) +
                      " --screen-dump=F.txt --screen-dump=null.cells --audio=wav:S.wav A");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(dir.path() / "F.txt") > 0, true);
  EXPECT_GT(fs::file_size(dir.path() / "S.wav"), 44u);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "null.cells"));
  EXPECT_TRUE(noTemporaries(dir.path()));
}

TEST(KeyScriptFiles, ThatAreNoFilesAreRefusedAtOnce) {
  struct Case {
    const char* what;
    const char* name;
    const char* message;
  } cases[] = {
      {"a folder", "/", "a folder"},
      {"a FIFO without a writer", "fifo", "not a regular file"},
      {"an endless device", "/dev/zero", "not a regular file"},
      {"a missing file", "missing.txt", "No such file"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0644), 0);
    const QorRun r = runQor(dir, std::string("--keys-file=") + c.name + " A");
    EXPECT_EQ(r.status, 2) << c.what << ": " << r.err;
    EXPECT_EQ(lines(r.err), 1) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(std::string("cannot read the key script ") + c.name), std::string::npos)
        << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
  }
}

}  // namespace
}  // namespace qor
