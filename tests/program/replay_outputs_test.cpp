// qor-replay's outputs of a recording: the one-line verdict, the GIF, the
// video and the terminal cast, each held against what the game showed.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <vterm.h>

#include <algorithm>
#include <filesystem>

#include "console/cp437.h"
#include "frontend/media/png_file.h"
#include "frontend/media/raster.h"
#include "frontend/record/recording.h"
#include "support/playthroughs.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// Both programs are named by their full path, because runIn changes into the test's folder before
// it starts a command.
const std::string kQor = QOR_BINARY_DIR "/qor";
const std::string kTool = QOR_BINARY_DIR "/qor-replay";

// Runs a command in `dir` (stdout to `out`, stderr to err.txt); its status.
int runIn(const TempDir& dir, const std::string& command, const std::string& out = "out.txt") {
  // The redirections belong to the command after `cd`, so both output files land in `dir`. Each
  // run truncates err.txt, so a test has to read it before its next runIn. Input from /dev/null
  // keeps a command from waiting for a key, and `timeout` ends one that hangs with status 124,
  // which no test here expects.
  const int rc = std::system(
      ("cd '" + dir.str() + "' && timeout 120 " + command + " </dev/null >" + out + " 2>err.txt")
          .c_str());
  // A shell that was killed or could not be started gives -1, which matches none of the statuses
  // the tests ask for.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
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
    // The first argument of the recorded command line is the world's name without its extension,
    // and the recording holds the world file itself, so its checksum can be compared without a
    // copy of the world in the folder.
    const RecordedFile* world = rec->file(rec->tail.at(0) + ".QOR");
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(line.rfind("ok world=" + world->sha256 + " end=", 0), 0u) << line;
    // The newline in the pattern makes the key count the last field of the line and keeps 12 from
    // matching 123. The space after the status below does the same there.
    EXPECT_NE(line.find(" presses=" + std::to_string(rec->keyCount) + "\n"), std::string::npos)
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
  // This covers both searches: if "\nkey 3" is not found, the outer find starts at npos and finds
  // nothing either.
  ASSERT_NE(at, std::string::npos);
  // Seven characters are the length of "{Right}"; the newline after it stays, so the recording
  // keeps its lines.
  text.replace(at, 7, "{Left}");
  dir.write("run.rec", text);
  // Status 1 means the recording was replayed but ended differently; status 2, further down, means
  // the input was refused, with the reason on standard error and nothing on standard output.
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

// Paints the GIF's images one after another onto a single canvas and keeps a copy of the canvas
// after each. The result has one entry more than the GIF has images: the last holds the end time
// and an empty picture, so the last real picture is at size() - 2.
std::vector<ShownFrame> decodeGif(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  // EXPECT and an early return stand here because gtest's ASSERT macros work only in functions
  // that return void.
  EXPECT_NE(gif, nullptr) << GifErrorString(error);
  if (gif == nullptr) return {};
  std::vector<ShownFrame> frames;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  Image canvas{gif->SWidth, gif->SHeight,
               std::vector<uint8_t>(static_cast<size_t>(gif->SWidth * gif->SHeight) * 3, 0)};
  int centis = 0;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& s = gif->SavedImages[i];
    // An image's own colour table takes precedence over the one shared by the whole file.
    const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    // The canvas is never cleared between images, so the composition holds only if no image asks
    // for its area to be wiped afterwards.
    EXPECT_NE(gcb.DisposalMode, DISPOSE_BACKGROUND);
    // Many viewers replace a delay under two hundredths of a second with a longer one, which would
    // put the playback out of step with the run. An image without timing data counts as 0 and
    // fails here too.
    EXPECT_GE(gcb.DelayTime, 2) << "frame " << i;
    for (int y = 0; y < s.ImageDesc.Height; ++y)
      for (int x = 0; x < s.ImageDesc.Width; ++x) {
        const GifColorType c =
            map->Colors[s.RasterBits[static_cast<size_t>(y * s.ImageDesc.Width + x)]];
        // An image may cover just a part of the canvas, so its offset is added before the index is
        // formed. On a canvas 720 wide, pixel (2, 1) of an image placed at left 9, top 14 goes to
        // ((1 + 14) * 720 + 11) * 3 = 32433.
        const size_t o =
            (static_cast<size_t>(y + s.ImageDesc.Top) * static_cast<size_t>(canvas.width) +
             static_cast<size_t>(x + s.ImageDesc.Left)) *
            3;
        canvas.rgb[o] = c.Red;
        canvas.rgb[o + 1] = c.Green;
        canvas.rgb[o + 2] = c.Blue;
      }
    // The picture is stored with the time it starts at, so its own delay is added afterwards.
    frames.push_back({centis, canvas});
    centis += gcb.DelayTime;
  }
  frames.push_back({centis, {}});  // the end
  DGifCloseFile(gif, &error);
  return frames;
}

// The picture a GIF shows at `seconds`.
const Image& shownAt(const std::vector<ShownFrame>& frames, double seconds) {
  // Steps forward while the next picture has already started, and stops before the end entry, so a
  // time past the end gives the last picture. With starts 0, 50, 120 and the end at 200, 1.2 s
  // gives the picture at 120. The small tolerance absorbs rounding: 0.29 * 100 comes out just
  // under 29. `frames` needs at least one picture and must outlive the returned reference.
  size_t i = 0;
  while (i + 2 < frames.size() && frames[i + 1].centis <= seconds * 100.0 + 1e-6) ++i;
  return frames[i].image;
}

std::string pixelDifference(const Image& got, const Image& want) {
  // Sizes are compared first so that the loops below read inside both pictures.
  if (got.width != want.width || got.height != want.height)
    return std::to_string(got.width) + " x " + std::to_string(got.height) + " instead of " +
           std::to_string(want.width) + " x " + std::to_string(want.height);
  // The scan goes row by row and reports the first difference, also as a text cell of 9 by 14
  // pixels counted from 1: pixel 20,30 lies in cell row 3, column 3.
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
  // An unreadable file becomes an empty image, which pixelDifference then reports as a wrong size.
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
  // Prefix i holds stretches 0 to i with a wait between them but none at its end; prefix 1 is the
  // first two stretches joined by one "{wait 2}". The whole script gets a final wait as well, so
  // the moment after the last stretch also lies inside the GIF.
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
    // The stop time of the prefix's recording is the moment looked up in the GIF, so a recording
    // without one cannot be used here.
    ASSERT_TRUE(rec && rec->stop) << error;
    ASSERT_EQ(runIn(dir, "'" + kQor + "' --frontend=headless --audio=none --keys-file=prefix" + n +
                             ".txt --screen-dump=prefix" + n + ".png DEMO"),
              0)
        << dir.read("err.txt");
    EXPECT_EQ(pixelDifference(shownAt(frames, rec->stop->at), png(dir, "prefix" + n + ".png")), "")
        << "at " << rec->stop->at << " s";
  }
  // No output replaces an input: the world stays as it was.
  EXPECT_EQ(runIn(dir, "'" + kTool + "' gif run.rec DEMO.QOR"), 2);
  EXPECT_NE(dir.read("err.txt").find("DEMO.QOR"), std::string::npos) << dir.read("err.txt");
  EXPECT_EQ(readFile(dir.path() / "DEMO.QOR"), readFile(QOR_BINARY_DIR "/worlds/DEMO.QOR"));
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
  // 130 is 128 plus 2, the shell's status for a program ended by Ctrl-C, which is how this
  // playthrough was closed.
  EXPECT_EQ(runIn(dir, "'" + kQor +
                           "' --frontend=headless --audio=none --replay=run.rec "
                           "--screen-dump=last.png"),
            130);
  const std::vector<ShownFrame> frames = decodeGif((dir.path() / "run.gif").string());
  // At least two pictures and the end entry.
  ASSERT_GT(frames.size(), 2u);
  EXPECT_EQ(pixelDifference(frames[frames.size() - 2].image, png(dir, "last.png")), "");
  EXPECT_LT(fs::file_size(dir.path() / "run.gif"), 200'000u);
  // The output never overwrites the recording.
  EXPECT_EQ(runIn(dir, "'" + kTool + "' gif run.rec run.rec"), 2);
  EXPECT_EQ(readFile(dir.path() / "run.rec"), readFile(kStored / "demo-route.rec"));
}

// The text of a JSON string that starts at `at` (after its quote), as the
// cast writes them: escapes of one character and \uXXXX below U+10000.
std::string jsonString(const std::string& line, size_t at) {
  std::string out;
  // An escape takes its following character with it, so the loop stops at the closing quote and
  // not at an escaped one.
  for (size_t i = at; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    const char e = line[++i];
    if (e != 'u') {
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
      continue;
    }
    const auto u = static_cast<char32_t>(std::stoul(line.substr(i + 1, 4), nullptr, 16));
    // Moves to the last hex digit; the loop's own increment then steps past it.
    i += 4;
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      // The bytes are UTF-8, as the terminal is set to expect. U+263B becomes E2 98 BB.
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// The colour a cast's theme gives a cell's colour (0xRRGGBB).
uint32_t themeColour(const VTermColor& c, bool foreground, const std::vector<uint32_t>& palette,
                     uint32_t fg, uint32_t bg) {
  // The defaults are tested first because libvterm marks them by flags on top of an ordinary
  // indexed or RGB colour, which would otherwise be taken at face value.
  if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&c)) return fg;
  if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&c)) return bg;
  // An index past the theme's 16 colours gives a value no 24-bit colour can equal, so the cell
  // counts as different.
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx < 16 ? palette[c.indexed.idx] : 0xFFFFFFFFu;
  return static_cast<uint32_t>(c.rgb.red) << 16 | static_cast<uint32_t>(c.rgb.green) << 8 |
         c.rgb.blue;
}

// A terminal fed the cast of each stored playthrough ends with the cells of
// the run's last screen: its characters, and its colours through the cast's
// theme, the VGA palette.
TEST(ReplayCast, ATerminalFedTheCastEndsWithTheLastScreensCells) {
  for (const std::string name : {"busy", "demo-route"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    fs::copy_file(kStored / (name + ".rec"), dir.path() / "run.rec");
    ASSERT_EQ(runIn(dir, "'" + kTool + "' cast run.rec run.cast"), 0) << dir.read("err.txt");
    const std::string cast = dir.read("run.cast");
    const std::string header = cast.substr(0, cast.find('\n'));
    ASSERT_EQ(header.rfind("{\"version\": 2, \"width\": 80, \"height\": 25,", 0), 0u) << header;
    const size_t p = header.find("\"palette\": \"");
    ASSERT_NE(p, std::string::npos) << header;
    std::vector<uint32_t> palette;
    // The 12 characters of the search text lead to the first '#'. Each colour takes seven
    // characters and a separator, hence steps of 8, and the digits start one after the '#'.
    for (size_t i = p + 12; palette.size() < 16; i += 8)
      palette.push_back(static_cast<uint32_t>(std::stoul(header.substr(i + 1, 6), nullptr, 16)));
    // ANSI's red is the PC's red, its yellow the PC's brown.
    EXPECT_EQ(palette[1], kVgaPalette[4]);
    // The two orders swap the red and blue bits: 1 becomes 4, and 3 (1 + 2) becomes 6 (4 + 2).
    EXPECT_EQ(palette[3], kVgaPalette[6]);

    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    // Without this libvterm's screen ignores a switch to the alternate screen.
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    double last = 0;
    size_t at = cast.find('\n') + 1;
    int events = 0;
    while (at < cast.size()) {
      const size_t end = cast.find('\n', at);
      const std::string line = cast.substr(at, end - at);
      at = end + 1;
      ASSERT_EQ(line.front(), '[');
      // stod stops at the comma after the time.
      const double t = std::stod(line.substr(1));
      EXPECT_GE(t, last);
      last = t;
      const size_t q = line.find(", \"o\", \"");
      ASSERT_NE(q, std::string::npos) << line;
      const std::string bytes = jsonString(line, q + 8);
      vterm_input_write(vt, bytes.data(), bytes.size());
      ++events;
    }
    // Guards against a cast that holds next to nothing.
    EXPECT_GT(events, 20);
    EXPECT_GT(last, 3.0);
    const Page want = readCells(kStored / (name + ".cells"));
    int differences = 0;
    for (int r = 0; r < 25 && differences < 5; ++r)
      for (int c = 0; c < 80 && differences < 5; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
        const Cell pc = want[static_cast<size_t>(r)][static_cast<size_t>(c)];
        const char32_t ch = pc.ch == 0 ? U' ' : cp437ToUnicode(pc.ch);
        const char32_t got = cell.chars[0] == 0 ? U' ' : cell.chars[0];
        // Code page 437 has a second blank, character 255, which is U+00A0; either blank is
        // accepted for the other.
        const bool blank = ch == U' ' || ch == U'\u00A0';
        const uint32_t fg = themeColour(cell.fg, true, palette, 0xAAAAAA, 0);
        const uint32_t bg = themeColour(cell.bg, false, palette, 0xAAAAAA, 0);
        // The attribute holds the foreground in its low four bits, the background in the next
        // three and blinking in the top one: 0x9E is colour 14 on 1, blinking. On a blank cell
        // neither foreground nor blinking can be seen, so just the background has to match.
        const bool same = (blank ? (got == U' ' || got == U'\u00A0') : got == ch) &&
                          (blank || fg == kVgaPalette[pc.attr & 15]) &&
                          bg == kVgaPalette[(pc.attr >> 4) & 7] &&
                          cell.attrs.blink == ((pc.attr & 0x80) && !blank);
        if (!same) {
          ++differences;
          // Row and column are written before std::hex and stay decimal; what follows, the
          // attribute included, is hexadecimal.
          ADD_FAILURE() << "row " << r + 1 << ", column " << c + 1 << ": U+" << std::hex
                        << static_cast<uint32_t>(got) << " fg " << fg << " bg " << bg
                        << " instead of U+" << static_cast<uint32_t>(ch) << " attribute "
                        << static_cast<int>(pc.attr);
        }
      }
    vterm_free(vt);
  }
}

// The video of a run with the speaker and the music: as long as the run,
// its sound not silent; without ffmpeg, a clear refusal.
TEST(ReplayVideo, HasTheRunsLengthAndItsSound) {
  TempDir dir;
  for (const char* f : {"DEMO.QOR", "DEMO.MID"})
    fs::copy_file(fs::path(QOR_BINARY_DIR "/worlds") / f, dir.path() / f);
  dir.write("keys.txt", "DEMO{Enter} kcyy {wait 2}{Right}{Right}{Space}{wait 1.5}");
  ASSERT_EQ(runIn(dir, "'" + kTool + "' record keys.txt DEMO", "run.rec"), 0);
  std::string error;
  const auto rec = loadRecording((dir.path() / "run.rec").string(), error);
  ASSERT_TRUE(rec && rec->stop) << error;
  for (const std::string out : {"run.webm", "run.mp4"}) {
    SCOPED_TRACE(out);
    ASSERT_EQ(runIn(dir, "'" + kTool + "' video run.rec " + out), 0) << dir.read("err.txt");
    ASSERT_EQ(runIn(dir,
                    "ffprobe -v error -show_entries format=duration:stream=codec_type -of "
                    "default=noprint_wrappers=1 " +
                        out),
              0)
        << dir.read("err.txt");
    const std::string probe = dir.read("out.txt");
    EXPECT_NE(probe.find("codec_type=video"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
    const size_t d = probe.find("duration=");
    ASSERT_NE(d, std::string::npos) << probe;
    // The container's length may differ from the recorded stop time by a tenth of a second at
    // most.
    EXPECT_NEAR(std::stod(probe.substr(d + 9)), rec->stop->at, 0.1) << probe;
    ASSERT_EQ(runIn(dir, "ffmpeg -hide_banner -nostdin -i " + out + " -af volumedetect -f null -"),
              0);
    // ffmpeg writes the volumedetect report to standard error, and the decoded sound itself is
    // discarded.
    const std::string volume = dir.read("err.txt");
    const size_t v = volume.find("max_volume: ");
    ASSERT_NE(v, std::string::npos) << volume;
    // The peak is in decibels below full scale, where 0 is the loudest; a silent track lies far
    // under -30.
    EXPECT_GT(std::stod(volume.substr(v + 12)), -30.0) << volume;
  }
  // No ffmpeg: said, and nothing written.
  EXPECT_EQ(runIn(dir, "env PATH=/nonexistent '" + kTool + "' video run.rec none.webm"), 2);
  // The emptied PATH hides ffmpeg but not the tool, which is started by its full path.
  EXPECT_NE(dir.read("err.txt").find("needs the ffmpeg program"), std::string::npos)
      << dir.read("err.txt");
  EXPECT_FALSE(fs::exists(dir.path() / "none.webm"));
}

}  // namespace
}  // namespace qor::test
