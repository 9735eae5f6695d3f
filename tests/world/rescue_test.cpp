// A rescue that no place takes says why for each place: the world's folder
// that is not there, and a state folder that cannot be made (a file in its
// way), each with its own reason.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "rescue.h"
#include "support/temp_dir.h"

namespace qor::tool {
namespace {

TEST(Rescue, EachPlaceThatTakesNoneSaysItsOwnReason) {
  test::TempDir dir;
  dir.write("state/qor", "a file where the folder would go");
  const char* was = std::getenv("XDG_STATE_HOME");
  const std::string kept = was ? was : "";
  ::setenv("XDG_STATE_HOME", (dir.str() + "/state").c_str(), 1);
  std::string error;
  const std::string written = writeRescue(dir.str() + "/gone/W.QOR", "bytes", error);
  if (was)
    ::setenv("XDG_STATE_HOME", kept.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
  EXPECT_TRUE(written.empty());
  EXPECT_NE(error.find("cannot write in " + dir.str() + "/gone: No such file or directory"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("; cannot make the folder " + dir.str() + "/state/qor/rescue: "),
            std::string::npos)
      << error;
}

}  // namespace
}  // namespace qor::tool
