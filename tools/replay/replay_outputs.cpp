#include "replay_outputs.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "console/paths.h"
#include "frontend/app/program_setup.h"
#include "frontend/app/replay_run.h"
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

int fail(const std::string& why, int status = 2) {
  std::fprintf(stderr, "qor-replay: %s\n", printable(why).c_str());
  return status;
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

// The recording opened as `qor --frontend=headless --replay=PATH` opens it,
// with the settings file and the command's options; nothing with `status`
// set when it cannot be replayed (its message written). An output `out`
// that is one of the run's inputs (the recording, its world and MIDI
// files, the font, the SoundFont) is refused before anything is written.
std::optional<Recording> openRecording(const std::string& path, const Command& c, Options& o,
                                       int& status, const std::string& out = "") {
  std::vector<std::string> words = {"qor", "--frontend=headless", "--audio=none",
                                    "--replay=" + path};
  words.insert(words.end(), c.options.begin(), c.options.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string error;
  if (!loadOptions(static_cast<int>(words.size()), argv.data(), o, error)) {
    status = fail(error);
    return std::nullopt;
  }
  o.programVersion = QOR_VERSION;
  auto rec = openReplay(o, status);
  if (!rec || out.empty()) return rec;
  std::vector<NamedFile> inputs = runInputs(o);
  for (const RecordedFile& f : rec->files)
    inputs.push_back({"a file of the recorded run", resolveCaseInsensitive(f.name).path});
  if (const std::string why = outputOverInput({{"the output ", out}}, inputs); !why.empty()) {
    status = fail(why);
    return std::nullopt;
  }
  return rec;
}

std::string quoted(const std::string& s) {
  std::string q = "\"";
  for (const char ch : printable(s)) {
    if (ch == '"' || ch == '\\') q += '\\';
    q += ch;
  }
  return q + "\"";
}

std::string number(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The replay's end and what went elsewhere, from the replay's lines.
std::string whereElsewhere(const ReplayEnd& end, const std::string& name) {
  const std::string prefix = "qor: the replay of " + name + " went elsewhere: ";
  std::string where;
  for (const std::string& line : end.lines)
    if (line.rfind(prefix, 0) == 0)
      where += (where.empty() ? "" : "; ") + line.substr(prefix.size());
  return where;
}

// How the replay went, on standard error, as qor --replay says it.
void reportReplay(const ReplayedRun& run) {
  if (!run.note.empty()) std::fprintf(stderr, "%s\n", run.note.c_str());
  for (const std::string& l : run.end.lines) std::fprintf(stderr, "%s\n", l.c_str());
}

}  // namespace

int verifyCommand(const std::vector<std::string>& args) {
  std::string error;
  const auto c = parseCommand("verify", args, 1, {"replay-force"}, error);
  if (!c) return fail(error);
  const std::string& path = c->files[0];
  // Not a recording: 2, as everywhere.
  if (!loadRecording(path, error)) return fail(error);
  Options o;
  int status = 2;
  const auto rec = openRecording(path, *c, o, status);
  if (!rec) {
    std::printf("elsewhere where=%s\n", quoted("its files are not the recorded ones").c_str());
    return 1;
  }
  const auto run = replayHeadless(o, *rec, path, {}, error);
  if (!run) return fail(error);
  if (!run->note.empty()) std::fprintf(stderr, "%s\n", run->note.c_str());
  const GameState& s = run->state;
  const RecordedFile* world = nullptr;
  for (const RecordedFile& f : rec->files)
    if (!f.missing && sameNameIgnoringCase(f.name, s.worldFileName)) world = &f;
  int keys = 0;
  for (const float k : s.keyHeld) keys += k != 0;
  std::string line = "world=" + (world ? world->sha256 : std::string("none")) +
                     " end=" + sha256Hex(run->lastScreen + run->lastState) +
                     " score=" + number(s.score) + " health=" + number(s.health) +
                     " ammo=" + number(s.ammo) + " gems=" + number(s.gems) +
                     " torches=" + number(s.torches) + " keys=" + std::to_string(keys) +
                     " board=" + number(s.boardNumber) + " status=" + std::to_string(run->status);
  char t[32];
  std::snprintf(t, sizeof t, " time=%.2f", run->seconds);
  line += t;
  line += " presses=" + std::to_string(rec->keys.size());
  if (!rec->endStatus) {
    std::printf("unchecked %s where=%s\n", line.c_str(),
                quoted("the recorded run was cut short: it has no end to check").c_str());
    return 1;
  }
  if (run->end.elsewhere) {
    std::printf("elsewhere %s where=%s\n", line.c_str(),
                quoted(whereElsewhere(run->end, path)).c_str());
    return 1;
  }
  std::printf("ok %s\n", line.c_str());
  return 0;
}

namespace {

// The run's pictures as a GIF at `out` (frames only where the picture
// changed); the last held `holdCentis` more. Returns the run's seconds.
std::optional<double> writeGif(const Options& o, const Recording& rec, const std::string& name,
                               const std::string& out, int holdCentis, std::string& error) {
  const auto font = loadFont(o.font, error);
  if (!font) return std::nullopt;
  std::unique_ptr<PictureLog> log;
  const auto run = replayHeadless(
      o, rec, name,
      [&log](Host& h) -> Host& {
        log = std::make_unique<PictureLog>(h);
        return *log;
      },
      error);
  if (!run) return std::nullopt;
  reportReplay(*run);
  const std::vector<FilmFrame> frames = filmFrames(log->pictures(), run->seconds);
  GifWriter gif(pictureWidth(*font), pictureHeight(*font));
  static const Page kBlank{};
  Image image;
  for (const FilmFrame& f : frames) {
    const Page& page =
        f.picture < 0 ? kBlank : log->pictures()[static_cast<size_t>(f.picture)].page;
    rasterise(page, *font, f.state, image);
    gif.frame(image, f.centis);
  }
  if (!gif.finish(filmEnd(frames, run->seconds) + holdCentis, out, error)) return std::nullopt;
  return run->seconds;
}

}  // namespace

int gifCommand(const std::vector<std::string>& args) {
  std::string error;
  const auto c = parseCommand("gif", args, 2, {"font", "replay-force"}, error);
  if (!c) return fail(error);
  const std::string &path = c->files[0], &out = c->files[1];
  Options o;
  int status = 2;
  const auto rec = openRecording(path, *c, o, status, out);
  if (!rec) return status;
  // The last picture stays a while before the GIF starts again.
  if (!writeGif(o, *rec, path, out, 200, error)) return fail(error);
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
int runProgram(const std::vector<std::string>& argv) {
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
  int status = 2;
  const auto rec = openRecording(path, *c, o, status, out);
  if (!rec) return status;
  const ScratchFolder scratch;
  if (scratch.path.empty()) return fail("no folder for the video's pieces");
  // The pictures as the GIF has them and the sound as the WAV capture
  // mixes it (the speaker and the music), made into one file by ffmpeg.
  const std::string gif = scratch.path + "/film.gif", wav = scratch.path + "/sound.wav";
  o.audio = AudioMode::Wav;
  o.audioFile = wav;
  if (!writeGif(o, *rec, path, gif, 0, error)) return fail(error);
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
  if (runProgram(argv) != 0) {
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
  int status = 2;
  const auto rec = openRecording(path, *c, o, status, out);
  if (!rec) return status;
  std::unique_ptr<TerminalCast> cast;
  try {
    const auto run = replayHeadless(
        o, *rec, path,
        [&cast](Host& h) -> Host& {
          cast = std::make_unique<TerminalCast>(h);
          return *cast;
        },
        error);
    if (!run) return fail(error);
    reportReplay(*run);
  } catch (const std::runtime_error& e) {
    return fail(e.what());
  }
  if (!writeWholeFile(out, cast->finish(), error)) return fail(error);
  return 0;
#else
  return fail("this qor-replay is built without the terminal host, which the cast is of");
#endif
}

}  // namespace qor
