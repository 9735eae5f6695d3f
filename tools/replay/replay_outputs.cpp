#include "replay_outputs.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "console/paths.h"
#include "frontend/app/program_setup.h"
#include "frontend/app/recorded_run.h"
#include "frontend/app/run.h"
#if QOR_HAVE_TERMINAL
#include "frontend/app/terminal_cast.h"
#endif
#include "frontend/media/dumps.h"
#include "frontend/media/film.h"
#include "frontend/media/gif_file.h"
#include "frontend/media/output_file.h"
#include "frontend/media/printable_text.h"
#include "frontend/media/psf_font.h"
#include "frontend/record/recording.h"
#include "qor_version.h"

namespace qor {

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "qor-replay: %s\n", printable(why).c_str());
  return 2;
}

// What a command was given: the files named, and the options of qor that
// it takes on (whitelisted: those that change how the output looks or
// sounds, or whether a replay of other files goes on).
struct Command {
  std::vector<std::string> files;
  std::vector<std::string> options;
};

std::optional<Command> parseCommand(const char* name, const std::vector<std::string>& args,
                                    size_t files, const std::vector<std::string>& allowed,
                                    std::string& error) {
  Command c;
  for (const std::string& a : args) {
    if (a.rfind("--", 0) == 0) {
      const std::string option = a.substr(2, a.find('=') - 2);
      bool ok = false;
      for (const std::string& n : allowed) ok = ok || n == option;
      if (!ok) {
        error = std::string(name) + " takes no " + a;
        return std::nullopt;
      }
      c.options.push_back(a);
    } else {
      c.files.push_back(a);
    }
  }
  if (c.files.size() != files) {
    error = std::string(name) +
            (files == 1 ? " takes one recording" : " takes a recording and an output");
    return std::nullopt;
  }
  return c;
}

// The options of `qor --frontend=headless --audio=none --replay=PATH` with
// the settings file and the command's options, and the recording; nothing
// (its reason said) when it is not a recording. An output `out` that is one
// of the run's inputs (the recording, its world and MIDI files, the font,
// the SoundFont) is refused before anything is written.
std::optional<Recording> openRecording(const std::string& path, const Command& c, Options& o,
                                       const std::string& out = "") {
  std::vector<std::string> words = {"qor", "--frontend=headless", "--audio=none",
                                    "--replay=" + path};
  words.insert(words.end(), c.options.begin(), c.options.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string error;
  if (!loadOptions(static_cast<int>(words.size()), argv.data(), o, error)) {
    fail(error);
    return std::nullopt;
  }
  o.programVersion = QOR_VERSION;
  auto rec = loadRecording(path, error);
  if (!rec) {
    fail(error);
    return std::nullopt;
  }
  if (out.empty()) return rec;
  // The world the recorded tail names is one of them, as the replay reads it.
  Options replayed = o;
  replayed.args = rec->tail;
  std::vector<NamedFile> inputs = runInputs(replayed);
  for (const RecordedFile& f : rec->files)
    inputs.push_back({"a file of the recorded run", resolveCaseInsensitive(f.name).path});
  if (const std::string why = outputOverInput({{"the output ", out}}, inputs); !why.empty()) {
    fail(why);
    return std::nullopt;
  }
  return rec;
}

// The replay, as qor --replay runs it, with `watch` around the host; its
// lines on standard error but those that say where it went elsewhere,
// which go to `elsewhere` (without their start) when given.
RunEnd replay(const Options& o, const std::function<Host&(Host&)>& watch,
              std::vector<std::string>* elsewhere = nullptr) {
  const std::string prefix = "qor: the replay of " + *o.replay + " went elsewhere: ";
  return runGame({.options = o,
                  .say =
                      [&](const std::string& line) {
                        if (elsewhere && line.rfind(prefix, 0) == 0)
                          elsewhere->push_back(line.substr(prefix.size()));
                        else
                          std::fprintf(stderr, "%s\n", line.c_str());
                      },
                  .watch = watch});
}

std::string quotedWord(const std::string& s) {
  std::string q = "\"";
  for (const char ch : printable(s)) {
    if (ch == '"' || ch == '\\') q += '\\';
    q += ch;
  }
  return q + "\"";
}

// The text of a field of the state dump (a number, a list), empty when it
// is not there.
std::string stateField(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\": ";
  const size_t at = json.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  const size_t to = json[from] == '[' ? json.find(']', from) + 1 : json.find_first_of(",\n}", from);
  return json.substr(from, to - from);
}

}  // namespace

int verifyCommand(const std::vector<std::string>& args) {
  std::string error;
  const auto c = parseCommand("verify", args, 1, {"replay-force"}, error);
  if (!c) return fail(error);
  const std::string& path = c->files[0];
  Options o;
  const auto rec = openRecording(path, *c, o);
  if (!rec) return 2;  // not a recording
  std::vector<std::string> elsewhere;
  const RunEnd end = replay(o, {}, &elsewhere);
  if (end.lastState.empty()) {
    std::printf(
        "elsewhere where=%s\n",
        quotedWord("the replay did not start: its files are not the recorded ones").c_str());
    return 1;
  }
  const std::string& s = end.lastState;
  const RecordedFile* world = nullptr;
  const std::string worldName = stateField(s, "worldFileName");
  for (const RecordedFile& f : rec->files)
    if (!f.missing && "\"" + f.name + "\"" == worldName) world = &f;
  // A recording made from a key script names no files: the world as the
  // replay read it here.
  std::string worldSum = world ? world->sha256 : "none";
  if (!world && worldName.size() > 2)
    if (const auto sum =
            sumOfFile(resolveCaseInsensitive(worldName.substr(1, worldName.size() - 2)).path))
      worldSum = sum->sha256;
  const std::string held = stateField(s, "keyHeld");
  const auto keys = std::count(held.begin(), held.end(), '1');
  char t[32];
  std::snprintf(t, sizeof t, "%.2f", end.seconds);
  const std::string line =
      "world=" + worldSum + " end=" + sha256Hex(end.lastScreen + end.lastState) +
      " score=" + stateField(s, "score") + " health=" + stateField(s, "health") +
      " ammo=" + stateField(s, "ammo") + " gems=" + stateField(s, "gems") +
      " torches=" + stateField(s, "torches") + " keys=" + std::to_string(keys) +
      " board=" + stateField(s, "boardNumber") + " status=" + std::to_string(end.status) +
      " time=" + t + " presses=" + std::to_string(rec->keyCount);
  if (!elsewhere.empty()) {
    std::string where;
    for (const std::string& w : elsewhere) where += (where.empty() ? "" : "; ") + w;
    std::printf("elsewhere %s where=%s\n", line.c_str(), quotedWord(where).c_str());
    return 1;
  }
  if (!rec->endStatus) {
    std::printf("unchecked %s where=%s\n", line.c_str(),
                quotedWord("the recorded run was cut short: it has no end to check").c_str());
    return 1;
  }
  std::printf("ok %s\n", line.c_str());
  return 0;
}

namespace {

// The run's pictures as a GIF at `out` (frames only where the picture
// changed), the last held `holdCentis` more. False with `error` set.
bool writeGif(const Options& o, const std::string& out, int holdCentis, std::string& error) {
  const auto font = loadFont(o.font, error);
  if (!font) return false;
  // Each picture the game shows goes into the film as it comes, each frame
  // into the GIF.
  GifWriter gif(pictureWidth(*font), pictureHeight(*font));
  Image image;
  Film film([&](const FilmFrame& f, const ShownPicture& p) {
    rasterise(p.page, *font, f.state, image);
    gif.frame(image, f.centis);
  });
  std::unique_ptr<PictureLog> log;
  const RunEnd end = replay(o, [&log, &film](Host& h) -> Host& {
    log = std::make_unique<PictureLog>(h, [&film](const ShownPicture& p) { film.add(p); });
    return *log;
  });
  if (end.lastState.empty() || !log) {
    error = "the replay did not start";
    return false;
  }
  return gif.finish(film.finish(end.seconds) + holdCentis, out, error);
}

}  // namespace

int gifCommand(const std::vector<std::string>& args) {
  std::string error;
  const auto c = parseCommand("gif", args, 2, {"font", "replay-force"}, error);
  if (!c) return fail(error);
  const std::string &path = c->files[0], &out = c->files[1];
  Options o;
  if (!openRecording(path, *c, o, out)) return 2;
  // The last picture stays a while before the GIF starts again.
  if (!writeGif(o, out, 200, error)) return fail(error);
  return 0;
}

namespace {

// The program `name` on PATH, or empty.
std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t from = 0; from <= dirs.size();) {
    size_t to = dirs.find(':', from);
    if (to == std::string::npos) to = dirs.size();
    const std::string dir = to > from ? dirs.substr(from, to - from) : ".";
    const std::string file = dir + "/" + name;
    if (::access(file.c_str(), X_OK) == 0) return file;
    from = to + 1;
  }
  return "";
}

// Runs `argv` and waits for it; its exit status (-1: it could not start or
// was killed).
int runTool(const std::vector<std::string>& argv) {
  std::vector<char*> words;
  for (const std::string& w : argv) words.push_back(const_cast<char*>(w.c_str()));
  words.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, words[0], nullptr, nullptr, words.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder of its own for the film's pieces, removed with them.
struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-video.XXXXXX";
    if (::mkdtemp(t.data())) path = t;
  }
  ~ScratchFolder() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

int videoCommand(const std::vector<std::string>& args) {
  std::string error;
  const auto c = parseCommand("video", args, 2, {"font", "soundfont", "replay-force"}, error);
  if (!c) return fail(error);
  const std::string &path = c->files[0], &out = c->files[1];
  const bool webm = out.ends_with(".webm"), mp4 = out.ends_with(".mp4");
  if (!webm && !mp4) return fail("video makes a .webm or an .mp4 file, not " + out);
  const std::string ffmpeg = onPath("ffmpeg");
  if (ffmpeg.empty())
    return fail(
        "video needs the ffmpeg program, which is not on PATH (Debian's package ffmpeg: "
        "apt install ffmpeg)");
  Options o;
  if (!openRecording(path, *c, o, out)) return 2;
  const ScratchFolder scratch;
  if (scratch.path.empty()) return fail("no folder for the video's pieces");
  // The pictures as the GIF has them and the sound as the WAV capture
  // mixes it (the speaker and the music), made into one file by ffmpeg.
  const std::string gif = scratch.path + "/film.gif", wav = scratch.path + "/sound.wav";
  o.audio = AudioMode::Wav;
  o.audioFile = wav;
  if (!writeGif(o, gif, 0, error)) return fail(error);
  // ffmpeg writes beside the output, which takes its place once whole.
  const std::filesystem::path target(out);
  const std::string partial =
      (target.parent_path() / ("." + target.filename().string() + ".partial")).string();
  std::vector<std::string> argv = {ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                   "-i", gif, "-i", wav, "-map", "0:v:0", "-map", "1:a:0",
                                   // the picture is the PC's 4:3 monitor
                                   "-vf", "setdar=4/3", "-fps_mode", "vfr", "-pix_fmt", "yuv420p"};
  if (webm)
    argv.insert(argv.end(),
                {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
                 "-crf", "30", "-b:v", "0", "-c:a", "libopus", "-b:a", "96k", "-f", "webm"});
  else
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-c:a", "aac",
                             "-b:a", "128k", "-movflags", "+faststart", "-f", "mp4"});
  argv.push_back(partial);
  if (runTool(argv) != 0) {
    std::remove(partial.c_str());
    return fail("ffmpeg could not make " + out);
  }
  if (std::rename(partial.c_str(), out.c_str()) != 0) {
    std::remove(partial.c_str());
    return fail("cannot write " + out + ": " + std::strerror(errno));
  }
  return 0;
}

int castCommand(const std::vector<std::string>& args) {
  std::string error;
  const auto c = parseCommand("cast", args, 2, {"replay-force"}, error);
  if (!c) return fail(error);
  const std::string &path = c->files[0], &out = c->files[1];
#if QOR_HAVE_TERMINAL
  Options o;
  if (!openRecording(path, *c, o, out)) return 2;
  std::unique_ptr<TerminalCast> cast;
  RunEnd end;
  try {
    end = replay(o, [&cast](Host& h) -> Host& {
      cast = std::make_unique<TerminalCast>(h);
      return *cast;
    });
  } catch (const std::runtime_error& e) {
    return fail(e.what());
  }
  if (end.lastState.empty() || !cast) return fail("the replay did not start");
  if (!writeWholeFile(out, cast->finish(), error)) return fail(error);
  return 0;
#else
  return fail("this qor-replay is built without the terminal host, which the cast is of");
#endif
}

}  // namespace qor
