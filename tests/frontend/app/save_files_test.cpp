// The save files' small refusals, each with what is wrong: flags this qor
// does not know, saves folders that are no place for saves (a relative
// HOME, none at all, a link to nothing), and world names too long for a
// save's name and its temporary file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "frontend/app/save_digest.h"
#include "frontend/app/save_files.h"
#include "support/temp_dir.h"

namespace qor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The variables of the environment for the test's time.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* was = std::getenv(name)) had_ = was;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_, had_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> had_;
};

TEST(SaveFiles, FlagsThisQorDoesNotKnowAreRefused) {
  TempDir dir;
  std::string save = wrapSave("/w/W.QOR", "world", "game", "1");
  save = save.substr(0, save.size() - 64);
  save[10] = 1;  // the flags after the signature and the version
  save += saveDigestHex(save);
  const fs::path file = dir.write("W.sav", save);
  std::string error;
  EXPECT_FALSE(unwrapSave(file.string(), "world", error));
  EXPECT_NE(error.find("has flags (1) this qor does not know"), std::string::npos) << error;
}

// A save copied in under another world's name says whose it is; one of
// the same world of other bytes, that the world changed.
TEST(SaveFiles, ASaveOfAnotherWorldSaysWhose) {
  TempDir dir;
  const fs::path copied = dir.write("W.QOR-0.sav", wrapSave("/a/OTHER.QOR", "other", "g", "1"));
  std::string error;
  EXPECT_FALSE(unwrapSave(copied.string(), "world", error, "/b/W.QOR"));
  EXPECT_NE(error.find(copied.string() + " is a save of /a/OTHER.QOR, not of /b/W.QOR"),
            std::string::npos)
      << error;
  const fs::path older = dir.write("W.QOR-1.sav", wrapSave("/a/W.QOR", "older", "g", "1"));
  EXPECT_FALSE(unwrapSave(older.string(), "world", error, "/b/W.QOR"));
  EXPECT_NE(error.find("/b/W.QOR has changed since it was saved"), std::string::npos) << error;
}

TEST(SaveFiles, TheSavesFolderIsAnAbsolutePlaceOrNone) {
  ScopedEnv noData("XDG_DATA_HOME", nullptr);
  {
    ScopedEnv home("HOME", "relative/home");
    EXPECT_TRUE(savesFolder().empty());
  }
  ScopedEnv home("HOME", nullptr);
  EXPECT_TRUE(savesFolder().empty());
  std::string error;
  EXPECT_FALSE(newestSavedWorld(error));
  EXPECT_NE(error.find("neither XDG_DATA_HOME nor HOME is set"), std::string::npos) << error;
  SaveFiles store("1");
  EXPECT_NE(store.save("W.QOR", "world", "game").find("neither XDG_DATA_HOME nor HOME"),
            std::string::npos);
}

TEST(SaveFiles, ADanglingSavesFolderIsSaidToBeOne) {
  TempDir dir;
  fs::create_directories(dir.path() / "data");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "data" / "qor");
  ScopedEnv data("XDG_DATA_HOME", (dir.str() + "/data").c_str());
  SaveFiles store("1");
  EXPECT_NE(store.save("W.QOR", "world", "game").find("is a link to nothing"), std::string::npos);
}

// A world of a 240-byte name is saved and found again: the save's name
// and its temporary file's fit in a file name.
TEST(SaveFiles, AWorldOfALongNameIsSavedAndFound) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", (dir.str() + "/data").c_str());
  const std::string world = dir.str() + "/" + std::string(236, 'W') + ".QOR";
  EXPECT_LE(saveFileName(fs::path(world).filename(), "world").size() + 9, 255u);
  SaveFiles store("1");
  EXPECT_EQ(store.save(world, "world", "game"), "");
  std::string why;
  const auto back = store.load(world, "world", why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(*back, "game");
}

}  // namespace
}  // namespace qor
