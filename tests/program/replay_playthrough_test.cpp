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

#include "frontend/media/dump_diff.h"
#include "frontend/record/recording.h"
#include "support/temp_dir.h"

namespace qor::test {
namespace {

using test::readFile;

namespace fs = std::filesystem;

const fs::path kStored = fs::path(QOR_SOURCE_DIR) / "tests" / "playthroughs";

std::vector<std::string> playthroughs() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kStored))
    if (e.path().extension() == ".rec") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Playthrough : public ::testing::TestWithParam<std::string> {};

TEST_P(Playthrough, ReplaysToItsStoredScreenAndState) {
  const std::string name = GetParam();
  TempDir dir;
  fs::copy_file(kStored / (name + ".rec"), dir.path() / "run.rec");
  const std::string cmd = "cd '" + dir.str() +
                          "' && '" QOR_BINARY_DIR
                          "/qor' --frontend=headless --audio=none --replay=run.rec "
                          "--screen-dump=last.cells --state-dump=last.json >out.txt 2>err.txt";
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
}

INSTANTIATE_TEST_SUITE_P(Stored, Playthrough, ::testing::ValuesIn(playthroughs()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           std::string n = p.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
}  // namespace qor::test
