// qor-replay: a recording (qor --record) as a headless key script, and a
// key script as a recording, so that a test can be written by playing.
//
//   qor-replay keys REC [--key-gap=S]
//       the recording's keys as a key script with {wait S} for the time
//       between them, for qor --frontend=headless --key-gap=S (default 0);
//       the options that go with it are written to standard error
//   qor-replay record SCRIPT [--key-gap=S] [--clock=HH:MM:SS[.hh]] [WORLD...]
//       a recording of what `qor --frontend=headless --keys-file=SCRIPT` gives
//       the game (default key gap 0.1 as there), to replay with --replay
//   qor-replay verify REC
//       one line of what the replay came to, status 0 when it came to the
//       recorded end, 1 when it went elsewhere, 2 for a file that is not a
//       recording
//   qor-replay gif REC OUT.gif
//       the run as an animated GIF, each frame the picture as the window
//       shows it
//   qor-replay video REC OUT.webm|OUT.mp4
//       the same pictures with the run's sound, through ffmpeg
//   qor-replay cast REC OUT.cast
//       the terminal host's output as an asciicast, the VGA colours its theme
// These replay the recording headless in virtual time, as
// `qor --frontend=headless --replay=REC` does, in the current folder.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "console/console.h"
#include "frontend/app/options.h"
#include "frontend/host/headless/key_script.h"
#include "frontend/media/printable_text.h"
#include "frontend/record/recording.h"
#include "qor_version.h"
#include "replay_outputs.h"

namespace {

using namespace qor;

constexpr const char* kUsage =
    "usage: qor-replay keys REC [--key-gap=S]\n"
    "       qor-replay record SCRIPT [--key-gap=S] [--clock=HH:MM:SS[.hh]] [WORLD...]\n"
    "       qor-replay verify REC [--replay-force]\n"
    "       qor-replay gif REC OUT.gif [--font=FILE]\n"
    "       qor-replay video REC OUT.webm|OUT.mp4 [--font=FILE] [--soundfont=FILE]\n"
    "       qor-replay cast REC OUT.cast\n"
    "       qor-replay -h|--help\n"
    "keys: a recording's keys as a key script for qor --frontend=headless (the options\n"
    "that go with it on standard error); record: a key script as a recording, to replay\n"
    "with qor --replay. verify: one line of what the replay came to (status 0: the\n"
    "recorded end, 1: elsewhere, 2: not a recording); gif: the run as an animated\n"
    "picture; video: with its sound (needs ffmpeg); cast: the terminal's output as an\n"
    "asciicast. These replay REC in virtual time in the current folder, as qor\n"
    "--frontend=headless --replay=REC does.\n";

int usage(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "qor-replay: %s\n", printable(why).c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// One word for a POSIX shell, safe to copy and paste: as it is when it is
// plain, else in single quotes (a quote in it as '\''). A word with control
// codes is written as bash's $'...' with \xHH escapes, so that nothing but
// text reaches the terminal.
std::string shellWord(const std::string& w) {
  const bool plain = !w.empty() && w.find_first_not_of(
                                       "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "abcdefghijklmnopqrstuvwxyz"
                                       "0123456789_./:=+,@%-") == std::string::npos;
  if (plain) return w;
  bool control = false;
  for (const char c : w) control |= static_cast<unsigned char>(c) < 32 || c == 127;
  std::string out = control ? "$'" : "'";
  static const char kHex[] = "0123456789abcdef";
  for (const char c : w) {
    const auto u = static_cast<unsigned char>(c);
    if (control && (u < 32 || u == 127 || c == '\\' || c == '\'')) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else if (!control && c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

bool number(const std::string& text, double& v) {
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && v >= 0 && v <= 3600;
}

// Seconds as a {wait} takes them: to the microsecond, without trailing zeros.
std::string seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", s);
  std::string t = buf;
  while (t.back() == '0') t.pop_back();
  if (t.back() == '.') t.pop_back();
  return t;
}

std::string clockText(double tod) {
  const long cs = std::lround(std::floor(tod * 100.0));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld.%02ld", cs / 360000, cs / 6000 % 60,
                cs / 100 % 60, cs % 100);
  return buf;
}

int toKeys(const std::vector<std::string>& args) {
  std::string path;
  double gap = 0;
  for (const std::string& a : args) {
    if (a.rfind("--key-gap=", 0) == 0) {
      if (!number(a.substr(10), gap)) return usage("bad --key-gap: " + a.substr(10));
    } else if (path.empty()) {
      path = a;
    } else {
      return usage("keys takes one recording");
    }
  }
  if (path.empty()) return usage("keys needs a recording");
  std::string error;
  const auto rec = loadRecording(path, error, true);
  if (!rec) {
    std::fprintf(stderr, "qor-replay: %s\n", error.c_str());
    return 2;
  }
  std::string script;
  double t = 0;
  int sameTick = 0;
  for (const RecordedKey& k : rec->keys) {
    const double wait = k.at - t - gap;
    if (wait > 5e-7) script += "{wait " + seconds(wait) + "}";
    if (&k != &rec->keys.front() && std::floor(k.at * kTimerHz) == std::floor(t * kTimerHz))
      ++sameTick;
    script += keyScriptName(k.key);
    t = k.at;
  }
  std::string tail, options;
  for (const std::string& w : rec->tail) tail.append(" ").append(shellWord(w));
  for (const auto& [name, value] : rec->options)
    options.append(" ").append(shellWord("--" + name + "=" + value));
  std::printf("%s\n", script.c_str());
  std::fprintf(stderr,
               "qor-replay: play it with: qor --frontend=headless --clock=%s --key-gap=%s%s "
               "--keys-file=FILE%s\n",
               clockText(rec->start).c_str(), seconds(gap).c_str(), options.c_str(), tail.c_str());
  if (!rec->virtualClock)
    std::fprintf(stderr,
                 "qor-replay: %s was recorded on a real clock: the script gives each key at "
                 "its recorded moment, but the game may meet it at another point of its work "
                 "than the player's run did (%d keys came inside one clock tick); --replay "
                 "gives the run exactly\n",
                 printable(path).c_str(), sameTick);
  return 0;
}

int toRecording(const std::vector<std::string>& args) {
  std::string path;
  double gap = 0.1, clock = 12 * 3600.0;
  std::vector<std::string> tail;
  for (const std::string& a : args) {
    if (a.rfind("--key-gap=", 0) == 0) {
      if (!number(a.substr(10), gap)) return usage("bad --key-gap: " + a.substr(10));
    } else if (a.rfind("--clock=", 0) == 0) {
      const auto c = parseClock(a.substr(8));
      if (!c) return usage("bad --clock: " + a.substr(8));
      clock = *c;
    } else if (path.empty()) {
      path = a;
    } else {
      tail.push_back(a);
    }
  }
  if (path.empty()) return usage("record needs a key script");
  std::string text, error;
  if (!readKeyScriptFile(path, text, error)) {
    std::fprintf(stderr, "qor-replay: %s\n", error.c_str());
    return 2;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const auto script = parseKeyScript(text, error);
  if (!script) {
    std::fprintf(stderr, "qor-replay: %s: %s\n", path.c_str(), error.c_str());
    return 2;
  }
  Recording rec;
  rec.programVersion = QOR_VERSION;
  rec.host = "headless";
  rec.virtualClock = true;
  rec.start = clock;
  rec.tail = tail;
  // The key times as the headless host makes them.
  double t = 0;
  for (const ScriptKey& k : script->keys) {
    t += k.waitBefore + gap;
    rec.keys.push_back({-1, t, k.key});
  }
  rec.stop = RecordedStop{0, 0, 0, t + script->trailingWait + 1.0, "script", 0};
  std::fputs(formatRecording(rec).c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("");
  if (args[0] == "-h" || args[0] == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "keys") return toKeys(rest);
  if (args[0] == "record") return toRecording(rest);
  if (args[0] == "verify") return verifyCommand(rest);
  if (args[0] == "gif") return gifCommand(rest);
  if (args[0] == "video") return videoCommand(rest);
  if (args[0] == "cast") return castCommand(rest);
  return usage("unknown command " + args[0]);
}
