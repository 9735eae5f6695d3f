// The real program from the command line: options refused with status 2,
// the dumps at the end of a run, a fatal error's status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace qor {
namespace {

using test::TempDir;

int runQor(const std::string& dir, const std::string& args) {
  const std::string cmd =
      "cd '" + dir + "' && '" QOR_BINARY_DIR "/qor' " + args + " >out.txt 2>err.txt";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(Program, BadOptionsAndScriptsAreRefusedWithStatus2) {
  TempDir dir;
  for (const char* args : {"--nope", "--clock=25:00:00", "--key-gap=x", "--screen-dump=a.png",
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

TEST(Program, AFatalErrorEndsTheRunWithStatus1AndStillDumps) {
  TempDir dir;
  EXPECT_EQ(runQor(dir.str(), "--frontend=headless --keys='{Enter}' --screen-dump=s.txt NOPE/A"),
            1);
  EXPECT_NE(dir.read("s.txt").find("Path not found in module QOR"), std::string::npos);
}

}  // namespace
}  // namespace qor
