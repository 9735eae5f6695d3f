#include "replay_outputs.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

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
// set when it cannot be replayed (its message written).
std::optional<Recording> openRecording(const std::string& path, const Command& c, Options& o,
                                       int& status) {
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
  return rec;
}

// An output that would overwrite the recording (or the world) is refused.
bool outputAllowed(const std::string& out, const std::string& rec) {
  if (!sameFile(out, rec)) return true;
  fail("the output " + out + " is the recording itself");
  return false;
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
  if (!outputAllowed(out, path)) return 2;
  Options o;
  int status = 2;
  const auto rec = openRecording(path, *c, o, status);
  if (!rec) return status;
  // The last picture stays a while before the GIF starts again.
  if (!writeGif(o, *rec, path, out, 200, error)) return fail(error);
  return 0;
}

int videoCommand(const std::vector<std::string>&) { return fail("video: not yet"); }
int castCommand(const std::vector<std::string>& args) {
  std::string error;
  const auto c = parseCommand("cast", args, 2, {"replay-force"}, error);
  if (!c) return fail(error);
  const std::string &path = c->files[0], &out = c->files[1];
  if (!outputAllowed(out, path)) return 2;
#if QOR_HAVE_TERMINAL
  Options o;
  int status = 2;
  const auto rec = openRecording(path, *c, o, status);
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
