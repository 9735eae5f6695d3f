// The soak: plays random worlds with random keys at random moments for a
// given number of virtual hours, in-process on a headless host of its own,
// and checks after every key what must always hold:
//
//   - the run has not crashed (a crash ends this program; the last world's
//     number and seed are in the line printed before it);
//   - the counters of the state match the sidebar's text (rows 7..11 from
//     column 72, row 12 columns 73..79 for the keys);
//   - the player's cell shows the player's look (character and colours);
//   - the world file is byte-identical after the run;
//   - the heap in use does not grow with virtual time, within a world and
//     from one world to the next.
//
// The checks run only while the game is in play: a board drawn and shown
// on page 0, the sidebar's banner and labels in place, no pause, no error
// report, no cheat console field open. The game's rules make these
// exceptions, and the checks leave them out:
//
//   - the help screen is drawn over the board with the sidebar in place:
//     while it is open the checks rest (its frame is recognised);
//   - a player look that is a control code of the screen (7, 9..13, 28..31)
//     is not shown by the write that draws the player: 7, 9..13 become the
//     face (2) when the board is drawn, 28..31 move the cursor instead of
//     writing a character, so the cell keeps what was there;
//   - a player look of 0 shows as a blank, which the screen reads back as
//     32;
//   - a shot flying over a blank-looking player (look 0 or 32) writes its
//     circle there and a blank after it: the cell then holds a blank in
//     white on black, not the player's colours;
//   - the player's colours: a foreground of 16..31 blinks (bit 7 set), a
//     background of 8..15 is shown as 0..7, as every write does;
//   - a counter of eight or more digits (the cheat words add 1000 at a
//     time) is written in the exponent form, which may run past column 80;
//     it is compared with the text the number form gives, cut at column 80.
//
// Usage: qor-soak [--seconds S] [--worlds N] [--hours H] [--seed X]
//                 [--only N] [--quiet]
// Stops at the first of: S seconds of wall time, N worlds, H virtual hours.
// Exit status 0 when every check held, 1 at the first failure (the world is
// kept as soak-failure.QOR in the current folder, its keys in
// soak-failure.keys).
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/host.h"
#include "console/keyboard.h"
#include "console/number_format.h"
#include "frontend/midi/midi_driver.h"
#include "shell/shell.h"
#include "world/game.h"

namespace qor {
namespace {

struct Failure {
  std::string what;
};

constexpr size_t kWorldSize = 10869;

// A host in virtual time that types random keys.
class SoakHost : public Host {
 public:
  SoakHost(uint64_t seed, double startTimeOfDay, double runSeconds)
      : rng_(seed), start_(startTimeOfDay), end_(runSeconds) {
    // The start-up answers first (MIDI name, title key, configuration), as
    // a player gives them, now and then replaced by random keys.
    std::uniform_real_distribution<double> u(0, 1);
    if (u(rng_) < 0.9) {
      for (const char* k : {"x", "\r", " ", "k", "c", "n"}) startKeys_.emplace_back(k);
      startKeys_.emplace_back(u(rng_) < 0.5 ? "y" : "n");
      startKeys_.emplace_back(" ");
    }
    scheduleNext();
  }

  std::function<void()> beforeKey;
  std::vector<std::string> typed;

  double now() override { return t_; }
  double timeOfDay() override { return std::fmod(start_ + t_, 86400.0); }
  void pumpInput(KeyBuffer& keys) override {
    while (nextAt_ <= t_) {
      if (beforeKey) beforeKey();
      typed.push_back(next_);
      keys.push(next_);
      scheduleNext();
    }
  }
  void waitUntil(double deadline) override {
    const double target = std::min({deadline, nextAt_, end_});
    if (target > t_) advanceTo(target);
    if (t_ >= end_) throw ScriptEnded{};
  }
  void present(const TextScreen&, const DisplayState&) override {}
  void crtWrite(int, int) override {}
  void setAudioSource(AudioSource* source) override { audio_ = source; }

 private:
  void advanceTo(double t) {
    t_ = t;
    if (!audio_) return;
    const long long due = static_cast<long long>(std::floor(t_ * kSampleRate));
    float buf[4800];
    while (rendered_ < due) {
      const int n = static_cast<int>(std::min<long long>(4800, due - rendered_));
      audio_->render(buf, n);
      rendered_ += n;
    }
  }

  std::string randomKey() {
    std::uniform_real_distribution<double> u(0, 1);
    const double r = u(rng_);
    if (!pendingWord_.empty()) {
      std::string k(1, pendingWord_.front());
      pendingWord_.erase(0, 1);
      return k;
    }
    static const int kArrows[] = {scan::kUp, scan::kDown, scan::kLeft, scan::kRight};
    if (r < 0.55) return extendedKey(kArrows[rng_() % 4]);
    if (r < 0.58) return "\r";  // leaves the help screen
    if (r < 0.65) return " ";
    if (r < 0.68) {
      // The cheat console and a word for it.
      static const char* kWords[] = {"ammo\r", "torch\r", "gems\r",    "score\r", "health\r",
                                     "keys\r", "zap\r",   "beta1\r",   "quake\r", "xyzzy\r",
                                     "AMMO\r", "\b\b\r",  "0123456789"};
      pendingWord_ = kWords[rng_() % (sizeof kWords / sizeof kWords[0])];
      return "?";
    }
    if (r < 0.75) {
      static const char kLetters[] = "bBmMpPhHkKsS";
      return std::string(1, kLetters[rng_() % (sizeof kLetters - 1)]);
    }
    if (r < 0.80) {
      static const int kOther[] = {scan::kHome, scan::kEnd, scan::kPgUp, scan::kPgDn,
                                   scan::kIns,  scan::kDel, scan::kF1,   scan::kF10};
      return extendedKey(kOther[rng_() % 8]);
    }
    if (r < 0.9995) {
      // Any other byte a keyboard gives, control codes included (not q).
      for (;;) {
        const char c = static_cast<char>(1 + rng_() % 255);
        if (c != 'q' && c != 'Q') return std::string(1, c);
      }
    }
    return "q";
  }

  void scheduleNext() {
    if (!startKeys_.empty()) {
      next_ = startKeys_.front();
      startKeys_.erase(startKeys_.begin());
      nextAt_ = t_ + 0.1;
      return;
    }
    std::uniform_real_distribution<double> u(0, 1);
    const double r = u(rng_);
    double gap;
    if (r < 0.6)
      gap = u(rng_) * 0.2;  // faster than the game's tick: keys pile up
    else if (r < 0.9)
      gap = 0.2 + u(rng_) * 1.8;
    else if (r < 0.99)
      gap = 2 + u(rng_) * 28;
    else
      gap = 30 + u(rng_) * 570;
    next_ = randomKey();
    nextAt_ = t_ + gap;
  }

  std::mt19937_64 rng_;
  double start_;
  double end_;
  double t_ = 0;
  std::string next_;
  double nextAt_ = 0;
  std::vector<std::string> startKeys_;
  std::string pendingWord_;
  AudioSource* audio_ = nullptr;
  long long rendered_ = 0;
};

// The heap in use: the sanitizer's own count where it replaces malloc.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
}  // namespace
}  // namespace qor
// The sanitizer runtime's count (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
namespace qor {
namespace {
size_t heapInUse() { return __sanitizer_get_current_allocated_bytes(); }
#else
size_t heapInUse() { return mallinfo2().uordblks; }
#endif

std::string cellText(const Console& c, int row, int col, int length) {
  std::string s;
  const TextScreen& scr = c.screen();
  for (int i = 0; i < length && col + i <= kCols; ++i)
    s += static_cast<char>(scr.at(0, row, col + i).ch);
  return s;
}

bool inPlay(const Game& g) {
  const TextScreen& scr = g.console.screen();
  const GameState& s = g.state;
  if (s.boardDrawn != 1 || s.paused != 0 || g.console.inErrorReportWait()) return false;
  if (scr.activePage != 0 || scr.visiblePage != 0) return false;
  if (cellText(g.console, 2, 63, 15) != "      QOR      ") return false;
  if (cellText(g.console, 7, 65, 7) != "Health:") return false;
  if (cellText(g.console, 12, 67, 5) != "Keys:") return false;
  // The help screen's frame (row 3 from column 6) over the board.
  if (scr.at(0, 3, 6).ch == 198 && scr.at(0, 3, 7).ch == 209 && scr.at(0, 21, 6).ch == 198)
    return false;
  // The cheat console's field (row 6, columns 65..74) while it is open.
  for (int col = 65; col <= 74; ++col)
    if (scr.at(0, 6, col).ch == '_') return false;
  return true;
}

uint8_t attributeOf(float fg, float bg) {
  const long f = std::lround(fg), b = std::lround(bg);
  return static_cast<uint8_t>((b % 8) * 16 + (f % 16) + (f >= 16 ? 128 : 0));
}

void checkInPlay(const Game& g) {
  const GameState& s = g.state;
  const Console& c = g.console;
  const float counters[] = {s.health, s.ammo, s.torches, s.gems, s.score};
  static const char* kNames[] = {"health", "ammo", "torches", "gems", "score"};
  for (int i = 0; i < 5; ++i) {
    const std::string want = numberForm(counters[i]);
    const std::string shown = cellText(c, 7 + i, 72, static_cast<int>(want.size()));
    if (shown != want.substr(0, shown.size()))
      throw Failure{std::string(kNames[i]) + " is " + want + " but the sidebar shows '" + shown +
                    "'"};
  }
  for (int k = 1; k <= 7; ++k) {
    const int shown = c.screen().at(0, 12, 72 + k).ch;
    if (s.key(k) == 1 && shown != 159)
      throw Failure{"key " + std::to_string(k) + " is held but not shown"};
    if (s.key(k) == 0 && shown != 32)
      throw Failure{"key " + std::to_string(k) + " is not held but shown"};
  }

  const long look = std::lround(s.playerGlyph);
  const bool controlLook = look == 7 || (look >= 9 && look <= 13) || (look >= 28 && look <= 31);
  if (controlLook) return;
  if (s.playerRow < 1 || s.playerRow > 23 || s.playerCol < 1 || s.playerCol > 59)
    throw Failure{"the player stands off the board"};
  const Cell cell = c.screen().at(0, static_cast<int>(s.playerRow), static_cast<int>(s.playerCol));
  const bool blankLook = look == 0 || look == 32;
  const uint8_t wantCh = look == 0 ? 32 : static_cast<uint8_t>(look);
  const uint8_t shownCh = cell.ch == 0 ? 32 : cell.ch;
  if (blankLook) {
    if (shownCh != 32 && shownCh != 248)
      throw Failure{"the blank-looking player's cell shows " + std::to_string(cell.ch)};
    return;
  }
  if (shownCh != wantCh || cell.attr != attributeOf(s.playerFg, s.playerBg)) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "the player's cell (%g,%g) shows %d/%02X, the look is %ld/%02X",
                  s.playerRow, s.playerCol, cell.ch, cell.attr, look,
                  attributeOf(s.playerFg, s.playerBg));
    throw Failure{buf};
  }
}

// ---------------------------------------------------------------- worlds

std::string demoWorld() {
  for (const char* p : {"build/worlds/DEMO.QOR", "worlds/DEMO.QOR", "../worlds/DEMO.QOR"}) {
    std::ifstream f(p, std::ios::binary);
    if (f) {
      std::ostringstream ss;
      ss << f.rdbuf();
      return ss.str();
    }
  }
  return std::string(kWorldSize, '\0');
}

std::string randomWorld(std::mt19937_64& rng, const std::string& demo, std::string& kind) {
  std::uniform_real_distribution<double> u(0, 1);
  const double r = u(rng);
  std::string w;
  if (r < 0.25) {
    kind = "random bytes";
    w.resize(rng() % 12001);
    for (char& b : w) b = static_cast<char>(rng());
  } else if (r < 0.6) {
    kind = "mutated demo";
    w = demo;
    const int flips = 1 + static_cast<int>(rng() % 200);
    for (int i = 0; i < flips && !w.empty(); ++i) w[rng() % w.size()] = static_cast<char>(rng());
    if (u(rng) < 0.2) w.resize(rng() % (w.size() + 1));
  } else if (r < 0.9) {
    kind = "control codes";
    // Every cell one of the codes 0..31 (or 127, 255), with an open edge
    // or two and a start cell somewhere.
    w.assign(kWorldSize, '\0');
    std::memcpy(w.data(), "QORWORLD", 8);
    w[8] = 'L';
    for (int e = 9; e <= 12; ++e) w[static_cast<size_t>(e)] = static_cast<char>(rng() % 2);
    const int single = static_cast<int>(rng() % 34);
    for (size_t cell = 0; cell < 2714; ++cell) {
      const size_t at = 13 + 4 * cell;
      int code = single < 32 && u(rng) < 0.7 ? single : static_cast<int>(rng() % 32);
      if (single == 32) code = 127;
      if (single == 33) code = 255;
      w[at] = static_cast<char>(code);
      w[at + 1] = static_cast<char>(rng() % 40);
      w[at + 2] = static_cast<char>(rng() % 20);
      w[at + 3] = static_cast<char>(u(rng) < 0.001 ? 1 : 0);
    }
    w[13 + 4 * (rng() % 2714) + 3] = 1;
  } else {
    kind = "demo";
    w = demo;
  }
  return w;
}

std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

std::string keysText(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& k : keys) {
    for (unsigned char c : k) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%02X", c);
      out += buf;
    }
    out += '\n';
  }
  return out;
}

struct Totals {
  long worlds = 0;
  long keys = 0;
  long checks = 0;
  double virtualSeconds = 0;
  long errorReports = 0;
  std::map<std::string, long> reportMessages;  // "Path not found", ...
  long exits = 0;
  size_t heapFirst = 0, heapMax = 0;
};

// One world: written to W.QOR in the current folder, played, checked.
void playWorld(uint64_t seed, const std::string& demo, Totals& totals, bool quiet) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::string kind;
  const std::string world = randomWorld(rng, demo, kind);
  writeAll("W.QOR", world);

  // Virtual run time: mostly short, now and then long.
  const double r = u(rng);
  const double seconds = r < 0.8    ? 1 + u(rng) * 19
                         : r < 0.99 ? 20 + u(rng) * 580
                                    : 600 + u(rng) * 6600;
  // The clock starts near midnight more often than not.
  const double start = u(rng) < 0.7 ? 86400 - u(rng) * seconds * 1.2 : u(rng) * 86400;

  SoakHost host(rng(), std::fmod(start + 86400, 86400), seconds);
  auto game = std::make_unique<Game>(host, std::vector<std::string>{"W"});
  auto midi = std::make_unique<MidiDriver>(game->console, std::string{});
  midi->install();
  size_t heapAtMinute = 0;
  long checks = 0;
  Game* g = game.get();
  host.beforeKey = [&] {
    ++totals.keys;
    if (!inPlay(*g)) return;
    ++checks;
    try {
      checkInPlay(*g);
    } catch (Failure& f) {
      f.what = "after key " + std::to_string(host.typed.size()) + " at " +
               std::to_string(host.now()) + " s: " + f.what;
      writeAll("soak-failure.keys", keysText(host.typed));
      throw;
    }
    if (host.now() > 60 && heapAtMinute == 0) heapAtMinute = heapInUse();
  };
  try {
    try {
      startupMain(*game);
    } catch (const ProgramExit&) {
      ++totals.exits;
    } catch (const ScriptEnded&) {
    }
  } catch (Failure& f) {
    writeAll("soak-failure.QOR", world);
    f.what = "world " + kind + ": " + f.what;
    throw;
  }
  if (game->console.inErrorReportWait()) {
    ++totals.errorReports;
    // The report's message: the text before " in module " on its row.
    for (int row = 1; row <= kRows; ++row) {
      const std::string text = cellText(game->console, row, 1, kCols);
      if (const size_t at = text.find(" in module "); at != std::string::npos) {
        ++totals.reportMessages[text.substr(0, at)];
        break;
      }
    }
  }
  totals.checks += checks;
  totals.virtualSeconds += host.now();
  if (heapAtMinute != 0 && heapInUse() > heapAtMinute + 256 * 1024) {
    writeAll("soak-failure.QOR", world);
    throw Failure{"world " + kind + ": the heap grew from " + std::to_string(heapAtMinute) +
                  " to " + std::to_string(heapInUse()) + " bytes over " +
                  std::to_string(host.now()) + " virtual seconds"};
  }
  game->console.closeWorldFile();
  host.beforeKey = nullptr;
  midi.reset();
  game.reset();
  if (readAll("W.QOR") != world) {
    writeAll("soak-failure.QOR", world);
    throw Failure{"world " + kind + ": the world file changed"};
  }
  if (!quiet && totals.worlds % 1000 == 0)
    std::printf("soak: world %ld (%s), %.0f virtual s\n", totals.worlds, kind.c_str(), seconds);
}

}  // namespace
}  // namespace qor

int main(int argc, char** argv) {
  using namespace qor;
  double wallSeconds = 60, hours = 1e9;
  long maxWorlds = -1, only = -1;
  uint64_t seed = 1;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "qor-soak: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--seconds")
      wallSeconds = std::atof(value());
    else if (a == "--worlds")
      maxWorlds = std::atol(value());
    else if (a == "--hours")
      hours = std::atof(value());
    else if (a == "--seed")
      seed = std::strtoull(value(), nullptr, 10);
    else if (a == "--only")
      only = std::atol(value());
    else if (a == "--quiet")
      quiet = true;
    else {
      std::fprintf(stderr,
                   "usage: qor-soak [--seconds S] [--worlds N] [--hours H] [--seed X] [--only N] "
                   "[--quiet]\n");
      return 2;
    }
  }
  const std::string demo = demoWorld();
  // The game plays in a folder of its own.
  char dirTemplate[] = "/tmp/qor-soak-XXXXXX";
  if (!mkdtemp(dirTemplate)) {
    std::perror("qor-soak: mkdtemp");
    return 2;
  }
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dirTemplate);

  Totals totals;
  const auto began = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  };
  int status = 0;
  for (long n = only >= 0 ? only : 0;; ++n) {
    if (maxWorlds >= 0 && totals.worlds >= maxWorlds) break;
    if (elapsed() >= wallSeconds || totals.virtualSeconds >= hours * 3600) break;
    const uint64_t worldSeed = seed * 1000003ull + static_cast<uint64_t>(n);
    try {
      playWorld(worldSeed, demo, totals, quiet);
    } catch (const Failure& f) {
      std::fprintf(stderr, "qor-soak: world %ld (--seed %llu --only %ld): %s\n", n,
                   static_cast<unsigned long long>(seed), n, f.what.c_str());
      std::error_code ec;
      for (const char* kept : {"soak-failure.QOR", "soak-failure.keys"})
        std::filesystem::copy_file(kept, home / kept,
                                   std::filesystem::copy_options::overwrite_existing, ec);
      status = 1;
      break;
    }
    ++totals.worlds;
    const size_t heap = heapInUse();
    if (totals.worlds == 1) totals.heapFirst = heap;
    totals.heapMax = std::max(totals.heapMax, heap);
    if (only >= 0) break;
  }
  std::filesystem::current_path(home);
  std::error_code ec;
  std::filesystem::remove_all(dirTemplate, ec);
  std::printf(
      "soak: %ld worlds, %.2f virtual hours, %ld keys, %ld checks in play, %ld exits, %ld error "
      "reports, heap after the first world %zu bytes, at most %zu after any, %.0f s\n",
      totals.worlds, totals.virtualSeconds / 3600, totals.keys, totals.checks, totals.exits,
      totals.errorReports, totals.heapFirst, totals.heapMax, elapsed());
  for (const auto& [message, count] : totals.reportMessages)
    std::printf("soak: error report \"%s\": %ld\n", message.c_str(), count);
  if (status == 0 && totals.heapMax > totals.heapFirst + 1024 * 1024) {
    std::fprintf(stderr, "qor-soak: the heap grew by more than 1 MB from world to world\n");
    status = 1;
  }
  return status;
}
