// qor-replay's outputs of a recording: the one-line verdict, the GIF, the
// video and the terminal cast, each held against what the game showed.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "frontend/media/png_file.h"
#include "frontend/media/raster.h"
#include "frontend/record/recording.h"
#include "support/temp_dir.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

const fs::path kStored = fs::path(QOR_SOURCE_DIR) / "tests" / "playthroughs";
const std::string kQor = QOR_BINARY_DIR "/qor";
const std::string kTool = QOR_BINARY_DIR "/qor-replay";

// Runs a command in `dir` (stdout to `out`, stderr to err.txt); its status.
int runIn(const TempDir& dir, const std::string& command, const std::string& out = "out.txt") {
  const int rc = std::system(
      ("cd '" + dir.str() + "' && timeout 120 " + command + " </dev/null >" + out + " 2>err.txt")
          .c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::vector<std::string> playthroughs() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kStored))
    if (e.path().extension() == ".rec") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplayVerify, EveryStoredPlaythroughComesToItsRecordedEnd) {
  for (const std::string& name : playthroughs()) {
    SCOPED_TRACE(name);
    TempDir dir;
    fs::copy_file(kStored / (name + ".rec"), dir.path() / "run.rec");
    ASSERT_EQ(runIn(dir, "'" + kTool + "' verify run.rec"), 0) << dir.read("err.txt");
    std::string error;
    const auto rec = loadRecording((kStored / (name + ".rec")).string(), error);
    ASSERT_TRUE(rec) << error;
    const std::string line = dir.read("out.txt");
    const RecordedFile* world = rec->file(rec->tail.at(0) + ".QOR");
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(line.rfind("ok world=" + world->sha256 + " end=", 0), 0u) << line;
    EXPECT_NE(line.find(" presses=" + std::to_string(rec->keys.size()) + "\n"), std::string::npos)
        << line;
    EXPECT_NE(line.find(" status=" + std::to_string(rec->endStatus.value_or(-1)) + " "),
              std::string::npos)
        << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  }
}

TEST(ReplayVerify, AChangedKeyGoesElsewhereAndANonRecordingIsRefused) {
  TempDir dir;
  std::string text = readFile(kStored / "demo-route.rec");
  // The walk's first step to the right becomes a step to the left.
  const size_t at = text.find("{Right}\n", text.find("\nkey 3"));
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 7, "{Left}");
  dir.write("run.rec", text);
  EXPECT_EQ(runIn(dir, "'" + kTool + "' verify run.rec"), 1) << dir.read("err.txt");
  const std::string line = dir.read("out.txt");
  EXPECT_EQ(line.rfind("elsewhere world=", 0), 0u) << line;
  EXPECT_NE(line.find(" where=\"the last screen differs at row "), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;

  dir.write("not.rec", "hello\n");
  EXPECT_EQ(runIn(dir, "'" + kTool + "' verify not.rec"), 2);
  EXPECT_EQ(dir.read("out.txt"), "");
  EXPECT_NE(dir.read("err.txt"), "");
  EXPECT_EQ(runIn(dir, "'" + kTool + "' verify missing.rec"), 2);
}

// The frames of an animated GIF as the viewer shows them: each whole
// picture with the hundredth of a second it starts at.
struct ShownFrame {
  int centis = 0;
  Image image;
};

std::vector<ShownFrame> decodeGif(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  EXPECT_NE(gif, nullptr) << GifErrorString(error);
  if (gif == nullptr) return {};
  std::vector<ShownFrame> frames;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  Image canvas{gif->SWidth, gif->SHeight,
               std::vector<uint8_t>(static_cast<size_t>(gif->SWidth * gif->SHeight) * 3, 0)};
  int centis = 0;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& s = gif->SavedImages[i];
    const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    EXPECT_NE(gcb.DisposalMode, DISPOSE_BACKGROUND);
    EXPECT_GE(gcb.DelayTime, 2) << "frame " << i;
    for (int y = 0; y < s.ImageDesc.Height; ++y)
      for (int x = 0; x < s.ImageDesc.Width; ++x) {
        const GifColorType c =
            map->Colors[s.RasterBits[static_cast<size_t>(y * s.ImageDesc.Width + x)]];
        const size_t o =
            (static_cast<size_t>(y + s.ImageDesc.Top) * static_cast<size_t>(canvas.width) +
             static_cast<size_t>(x + s.ImageDesc.Left)) *
            3;
        canvas.rgb[o] = c.Red;
        canvas.rgb[o + 1] = c.Green;
        canvas.rgb[o + 2] = c.Blue;
      }
    frames.push_back({centis, canvas});
    centis += gcb.DelayTime;
  }
  frames.push_back({centis, {}});  // the end
  DGifCloseFile(gif, &error);
  return frames;
}

// The picture a GIF shows at `seconds`.
const Image& shownAt(const std::vector<ShownFrame>& frames, double seconds) {
  size_t i = 0;
  while (i + 2 < frames.size() && frames[i + 1].centis <= seconds * 100.0 + 1e-6) ++i;
  return frames[i].image;
}

std::string pixelDifference(const Image& got, const Image& want) {
  if (got.width != want.width || got.height != want.height)
    return std::to_string(got.width) + " x " + std::to_string(got.height) + " instead of " +
           std::to_string(want.width) + " x " + std::to_string(want.height);
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x)
      if (got.at(x, y) != want.at(x, y))
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " (cell row " +
               std::to_string(y / 14 + 1) + ", column " + std::to_string(x / 9 + 1) + ")";
  return "";
}

Image png(const TempDir& dir, const std::string& name) {
  std::string error;
  const auto image = readPng((dir.path() / name).string(), error);
  EXPECT_TRUE(image) << error;
  return image.value_or(Image{});
}

// A run with a pause after each stretch: the headless run of the keys up
// to a pause ends one second into it (the key script's last second), so
// its PNG dump is the picture of that moment, which the GIF of the whole
// run shows then too.
TEST(ReplayGif, FramesAreTheHeadlessDumpsAtTheirTimes) {
  TempDir dir;
  fs::copy_file(QOR_BINARY_DIR "/worlds/DEMO.QOR", dir.path() / "DEMO.QOR");
  const std::vector<std::string> stretches = {"x{Enter} kcnn ", "{Right}{Right}{Right}",
                                              "{Down}{Down}{Space}{Left}", "{Up}{Space}"};
  std::string keys;
  for (size_t i = 0; i < stretches.size(); ++i) {
    keys += (keys.empty() ? "" : "{wait 2}") + stretches[i];
    dir.write("prefix" + std::to_string(i) + ".txt", keys);
  }
  dir.write("keys.txt", keys + "{wait 2}");
  ASSERT_EQ(runIn(dir, "'" + kTool + "' record keys.txt DEMO", "run.rec"), 0)
      << dir.read("err.txt");
  ASSERT_EQ(runIn(dir, "'" + kTool + "' gif run.rec run.gif"), 0) << dir.read("err.txt");
  const std::vector<ShownFrame> frames = decodeGif((dir.path() / "run.gif").string());
  ASSERT_GT(frames.size(), 10u);
  for (size_t i = 0; i < stretches.size(); ++i) {
    SCOPED_TRACE("after stretch " + std::to_string(i + 1));
    const std::string n = std::to_string(i);
    ASSERT_EQ(runIn(dir, "'" + kTool + "' record prefix" + n + ".txt DEMO", "prefix" + n + ".rec"),
              0);
    std::string error;
    const auto rec = loadRecording((dir.path() / ("prefix" + n + ".rec")).string(), error);
    ASSERT_TRUE(rec && rec->stop) << error;
    ASSERT_EQ(runIn(dir, "'" + kQor + "' --frontend=headless --audio=none --keys-file=prefix" + n +
                             ".txt --screen-dump=prefix" + n + ".png DEMO"),
              0)
        << dir.read("err.txt");
    EXPECT_EQ(pixelDifference(shownAt(frames, rec->stop->at), png(dir, "prefix" + n + ".png")), "")
        << "at " << rec->stop->at << " s";
  }
  // And the end: the replay's own dump.
  ASSERT_EQ(runIn(dir, "'" + kQor +
                           "' --frontend=headless --audio=none --replay=run.rec "
                           "--screen-dump=last.png"),
            0);
  EXPECT_EQ(pixelDifference(frames[frames.size() - 2].image, png(dir, "last.png")), "");
}

// A terminal recording (its own clock) comes to the replay's last picture,
// and the GIF stays small.
TEST(ReplayGif, AStoredPlaythroughEndsOnTheReplaysLastPicture) {
  TempDir dir;
  fs::copy_file(kStored / "demo-route.rec", dir.path() / "run.rec");
  ASSERT_EQ(runIn(dir, "'" + kTool + "' gif run.rec run.gif"), 0) << dir.read("err.txt");
  EXPECT_EQ(runIn(dir, "'" + kQor +
                           "' --frontend=headless --audio=none --replay=run.rec "
                           "--screen-dump=last.png"),
            130);
  const std::vector<ShownFrame> frames = decodeGif((dir.path() / "run.gif").string());
  ASSERT_GT(frames.size(), 2u);
  EXPECT_EQ(pixelDifference(frames[frames.size() - 2].image, png(dir, "last.png")), "");
  EXPECT_LT(fs::file_size(dir.path() / "run.gif"), 200'000u);
  // The output never overwrites the recording.
  EXPECT_EQ(runIn(dir, "'" + kTool + "' gif run.rec run.rec"), 2);
  EXPECT_EQ(readFile(dir.path() / "run.rec"), readFile(kStored / "demo-route.rec"));
}

}  // namespace
}  // namespace qor::test
