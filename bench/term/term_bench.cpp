// The terminal host's bench: starts qor in the terminal host on a
// pseudo-terminal with a bench world of its own, answers the prompts, reads
// the screen back with libvterm as a terminal would show it, and prints:
//   - key-to-screen latency of a player step (median and 99th percentile),
//     and of the line editor's echo at the MIDI prompt,
//   - output bytes per step, of the first board draw, of each pick-up, of
//     the door, of a shot, of the crossings of an open edge (east: the same
//     board drawn again; south and north: the other board) and of a full
//     repaint,
//   - CPU used over a rest of 10 s (all threads, and the game's alone) and the
//     wake-ups a second of each thread meanwhile,
//   - the time from start to the first prompt, beside a curses game's
//     (Debian's nethack-console) when it is installed, and that game's
//     wake-ups at rest at its first prompt over the same time,
//   - with --sound-server=PID (a sound server such as pulseaudio, its null
//     sink will do): its CPU and wake-ups over QOR's rest and over the
//     curses game's, which opens no sound.
// `bench_term --effects[=RUNS]` prints only the latency of the speaker's
// effects instead: on a pulseaudio of the bench's own (a null sink kept
// awake by a silent 10 ms stream, as a sound card's sink is), from the
// write of the key that picks up a thing after a rest to the first
// non-silent sample of the sink's monitor, less the monitor's record
// stream's own latency as the server reports it; the six pick-ups of the
// shaft in each of RUNS (3) games, through the pulse server's own stream
// and through SDL's device (SDL_AUDIODRIVER=pulseaudio).
// Usage: bench_term [--steps=N] [--startups=N] [--rest=SECONDS] [--qor=PATH]
//                   [--sound-server=PID] [--effects[=RUNS]] [-- QOR OPTIONS...]
// (e.g. `-- --audio=none`; the options go before the world name).
// `bench_term --write-world=FILE.QOR` only writes the bench world.
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process_cpu.h"
#include "support/pulse_server.h"
#include "support/terminal_pty.h"
#include "world/world_file.h"
#include "world/world_source.h"

namespace {

using qor::pty::monotonicSeconds;
using qor::pty::PtyTerminal;

constexpr uint32_t kFace = 0x263B;  // ☻, CP437 code 2: the player
constexpr int kRows = 23, kCols = 59;

struct Figures {
  std::vector<double> ms;
  void add(double seconds) { ms.push_back(seconds * 1000.0); }
  double quantile(double q) const {
    if (ms.empty()) return -1;
    std::vector<double> v = ms;
    std::sort(v.begin(), v.end());
    const size_t i =
        std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
  }
};

// The bench world, in the world source's built-in legend.
//
// North board: a lane along row 12, open from edge to edge (east and west
// exits open), the start cell in its middle (row 12, column 30). Above the
// start a shaft holds a gem, a heart, a torch, ammunition, a green key, a
// green door, two blank cells and a breakable wall (rows 11..3); below it a
// corridor runs down to a gap in the south border. The rest is scattered
// walls, trees, items, keys and doors, about a third of the cells.
//
// South board: every cell taken, the look changing from cell to cell (the
// costliest board to draw), but for column 30, which is open from the start
// cell in row 1 down to row 23.
std::string benchWorldSource() {
  auto board = [] { return std::vector<std::string>(kRows, std::string(kCols, ' ')); };
  auto at = [](std::vector<std::string>& b, int row, int col) -> char& {
    return b[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)];
  };
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  const std::string things = "#%&:+*!=.bcdefBCDEF";

  std::vector<std::string> north = board();
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      char& x = at(north, r, c);
      if (r == 1 || r == kRows || c == 1 || c == kCols)
        x = '#';
      else if (next() % 3 == 0)
        x = things[next() % things.size()];
    }
  for (int c = 1; c <= kCols; ++c) at(north, 12, c) = ' ';  // the lane
  for (int r = 1; r <= kRows; ++r) {
    at(north, r, 30) = ' ';
    if (r != 12) at(north, r, 29) = at(north, r, 31) = '#';
  }
  at(north, 1, 29) = at(north, 1, 31) = at(north, kRows, 29) = at(north, kRows, 31) = '#';
  const char shaft[] = ":  Cc=!+*";  // rows 3..11
  for (int i = 0; i < 9; ++i) at(north, 3 + i, 30) = shaft[i];
  at(north, 12, 30) = '@';

  std::vector<std::string> south = board();
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      at(south, r, c) = things[static_cast<size_t>(r * 7 + c * 3) % things.size()];
  for (int r = 1; r <= kRows; ++r) at(south, r, 30) = ' ';
  at(south, 1, 30) = '@';

  std::string src =
      "exit north open\nexit south open\nexit east open\nexit west open\nboard north\n";
  for (auto& row : north) src += row + "|\n";
  src += "board south\n";
  for (auto& row : south) src += row + "|\n";
  return src;
}

bool writeBenchWorld(const std::filesystem::path& file) {
  qor::WorldFile world;
  qor::SourceError error;
  if (!qor::parseWorldSource(benchWorldSource(), world, error)) {
    std::fprintf(stderr, "bench_term: %s\n", qor::formatSourceError("bench world", error).c_str());
    return false;
  }
  const std::string bytes = qor::encodeWorldFile(world);
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return true;
}

uint32_t charAt(const PtyTerminal& t, int row, int col) {
  const uint32_t c = t.cell(row, col).chars[0];
  return c == 0 ? ' ' : c;
}

// A place on the board, 1-based as the game counts.
struct Spot {
  int row = 0, col = 0;
  bool operator==(const Spot&) const = default;
};

bool playerAt(const PtyTerminal& t, Spot s) { return charAt(t, s.row - 1, s.col - 1) == kFace; }

std::optional<Spot> findPlayer(const PtyTerminal& t) {
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      if (playerAt(t, {r, c})) return Spot{r, c};
  return std::nullopt;
}

// Pump until nothing has come for `quiet` seconds (or `limit` passes).
void settle(PtyTerminal& t, double quiet = 0.1, double limit = 3.0) {
  const double end = monotonicSeconds() + limit;
  while (monotonicSeconds() < end)
    if (t.pump(quiet) == 0) return;
}

// Waits for `done` with a tight poll, so the moment it holds is measured
// to a few microseconds. False on timeout.
template <class Done>
bool spinUntil(PtyTerminal& t, Done done, double timeout) {
  const double end = monotonicSeconds() + timeout;
  while (!done()) {
    if (monotonicSeconds() > end) return false;
    t.pump(0.001);
  }
  return true;
}

const char* verdict(bool ok) { return ok ? "ok" : "OVER"; }

// From the start of a program on the pseudo-terminal to its first prompt
// on the screen, in ms (-1: it did not show in 10 s).
double startupMs(const std::vector<std::string>& command, const std::string& dir,
                 const std::string& prompt) {
  PtyTerminal t(25, 80);
  const double t0 = monotonicSeconds();
  t.spawn(command, dir);
  const bool shown = spinUntil(
      t, [&] { return t.screenText().find(prompt) != std::string::npos; }, 10.0);
  const double ms = (monotonicSeconds() - t0) * 1000.0;
  kill(t.pid(), SIGKILL);
  t.waitExit(5);
  return shown ? ms : -1;
}

// From the MIDI prompt to the board: a MIDI name, the title, the
// configuration (keyboard, colour, no MIDI music, the speaker on, a last
// key). The bytes and time of the first board draw, which shows the player
// at `start`; nothing on failure (with a message).
struct Draw {
  long long bytes = 0;
  double ms = 0;
};
std::optional<Draw> startPlay(PtyTerminal& t, Spot start) {
  if (!t.waitForText("Press any key to start QOR", 5)) {
    std::fprintf(stderr, "bench_term: no title screen:\n%s", t.screenText().c_str());
    return std::nullopt;
  }
  settle(t);
  t.send(" ");
  if (!t.waitForText("Game controller", 2.0)) {
    std::fprintf(stderr, "bench_term: no configuration screen:\n%s", t.screenText().c_str());
    return std::nullopt;
  }
  const char* answers[][2] = {
      {"k", "Video mode"}, {"c", "MIDI Music"}, {"n", "PC Speaker"}, {"y", nullptr}};
  for (auto& a : answers) {
    t.send(a[0]);
    if (a[1] && !t.waitForText(a[1], 2.0)) {
      std::fprintf(stderr, "bench_term: the configuration did not ask for \"%s\":\n%s", a[1],
                   t.screenText().c_str());
      return std::nullopt;
    }
  }
  settle(t);
  const long long before = t.bytes();
  const double t0 = monotonicSeconds();
  t.send(" ");  // the configuration's last key
  if (!spinUntil(
          t, [&] { return playerAt(t, start); }, 5.0)) {
    std::fprintf(stderr, "bench_term: the board did not show:\n%s", t.screenText().c_str());
    return std::nullopt;
  }
  Draw d;
  d.ms = (monotonicSeconds() - t0) * 1000.0;
  settle(t);
  d.bytes = t.bytes() - before;
  return d;
}

// The first board draw of the demo world (build/worlds/DEMO.QOR), when it
// is there: a real board for comparison with the bench world's.
std::optional<Draw> demoFirstDraw(const std::string& qor, const std::vector<std::string>& options,
                                  const std::filesystem::path& worlds) {
  if (!std::filesystem::exists(worlds / "DEMO.QOR")) return std::nullopt;
  PtyTerminal t(25, 80);
  std::vector<std::string> command{qor};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back("DEMO");
  t.spawn(command, worlds.string());
  if (!t.waitForText("Enter MIDI File Name", 10)) return std::nullopt;
  settle(t);
  t.send("\r");
  auto d = startPlay(t, {13, 5});
  t.send("\x03");
  t.waitExit(5);
  return d;
}

const char* kUp = "\x1bOA";
const char* kDown = "\x1bOB";
const char* kRight = "\x1bOC";
const char* kLeft = "\x1bOD";

// One key of play: the time until the player shows at `expect` and the
// bytes until the output has settled.
struct Event {
  std::string name;
  long long bytes = 0;
  double ms = 0;
};

class Playthrough {
 public:
  explicit Playthrough(PtyTerminal& t) : t_(t) {}

  // False (with a message) when the player does not show at `expect`.
  bool key(const char* keys, Spot expect, const std::string& name = {}, double quiet = 0.1) {
    const long long before = t_.bytes();
    const double t0 = monotonicSeconds();
    t_.send(keys);
    if (!spinUntil(
            t_, [&] { return playerAt(t_, expect); }, 3.0)) {
      const auto p = findPlayer(t_);
      std::fprintf(
          stderr, "bench_term: %s: the player is not at row %d, column %d but %s\n",
          name.empty() ? "a step" : name.c_str(), expect.row, expect.col,
          p ? ("at row " + std::to_string(p->row) + ", column " + std::to_string(p->col)).c_str()
            : "not on the board");
      std::fprintf(stderr, "%s", t_.screenText().c_str());
      return false;
    }
    const double ms = (monotonicSeconds() - t0) * 1000.0;
    settle(t_, quiet);
    if (!name.empty()) events.push_back({name, t_.bytes() - before, ms});
    return true;
  }
  // Steps from `from` by (dr, dc) `n` times.
  bool walk(Spot& from, int dr, int dc, int n) {
    const char* k = dr < 0 ? kUp : dr > 0 ? kDown : dc > 0 ? kRight : kLeft;
    for (int i = 0; i < n; ++i) {
      const Spot to{from.row + dr, from.col + dc};
      if (!key(k, to)) return false;
      from = to;
    }
    return true;
  }

  std::vector<Event> events;

 private:
  PtyTerminal& t_;
};

}  // namespace

// A process's CPU share and wake-ups a second over a time (all threads).
struct Usage {
  double cpu = 0, at = 0;
  std::map<int, qor::test::ThreadCount> switches;
  double share = 0, wakeups = 0;
  double serverShare = 0, serverWakeups = 0;  // a sound server's, beside it
  Usage since(const Usage& before, double seconds) const {
    Usage u = *this;
    u.share = (cpu - before.cpu) / seconds * 100.0;
    qor::test::wakeupsPerSecond(before.switches, switches, seconds, u.wakeups);
    return u;
  }
};
Usage usageOf(pid_t pid) {
  Usage u;
  if (pid <= 0) return u;
  u.cpu = qor::test::processCpuSeconds(pid);
  u.switches = qor::test::threadSwitches(pid);
  return u;
}

// The sink's monitor, read in 1 ms pieces on a thread of its own: when,
// on the monotonic clock, the first non-silent sample after arm() passed
// into the sink (the moment the piece was read, less the samples after it
// in the piece and the record stream's latency).
class SinkListener {
 public:
  bool open(const std::string& server, std::string& why) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = 48000;
    spec.channels = 1;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = 48 * sizeof(float);
    int error = 0;
    const std::string monitor = std::string(qor::test::PulseServer::kSink) + ".monitor";
    pa_ = pa_simple_new(server.c_str(), "bench_term", PA_STREAM_RECORD, monitor.c_str(), "sink",
                        &spec, nullptr, &attr, &error);
    if (!pa_) {
      why = pa_strerror(error);
      return false;
    }
    thread_ = std::thread([this] { listen(); });
    return true;
  }
  ~SinkListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (pa_) pa_simple_free(pa_);
  }
  void arm() {
    heard_ = read_ = -1;
    armed_ = true;
  }
  // When the piece that held it was read (the record stream's latency not
  // taken off): after heard() has answered.
  double read() const { return read_; }
  // The time of the first sound since arm(), waiting up to `timeout` s
  // (-1: none).
  double heard(double timeout) const {
    const double end = monotonicSeconds() + timeout;
    while (heard_ < 0 && monotonicSeconds() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return heard_;
  }

 private:
  void listen() {
    float piece[48];
    int error = 0;
    while (!stop_) {
      if (pa_simple_read(pa_, piece, sizeof piece, &error) < 0) return;
      const double now = monotonicSeconds();
      if (!armed_) continue;
      const pa_usec_t latency = pa_simple_get_latency(pa_, &error);
      for (int i = 0; i < 48; ++i)
        if (piece[i] != 0.0f) {
          read_ = now;
          heard_ = now - static_cast<double>(latency) / 1e6 - (47 - i) / 48000.0;
          armed_ = false;
          break;
        }
    }
  }

  pa_simple* pa_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false}, armed_{false};
  std::atomic<double> heard_{-1}, read_{-1};
};

// The effects' latency (see the top), in ms, for one way to the server.
bool effectLatencies(const std::vector<std::string>& command, const std::filesystem::path& dir,
                     int runs, Figures& out, Figures& read) {
  static const char* const kThings[] = {"gem", "heart", "torch", "ammunition", "key", "door"};
  qor::test::PulseServer server;
  std::string why;
  if (!server.start(dir / "pulse", 600, why) || !server.keepAwake()) {
    std::fprintf(stderr, "bench_term: no sound server of its own: %s\n", why.c_str());
    return false;
  }
  ::setenv("PULSE_SERVER", server.address().c_str(), 1);
  SinkListener ear;
  if (!ear.open(server.address(), why)) {
    std::fprintf(stderr, "bench_term: cannot record the sink: %s\n", why.c_str());
    return false;
  }
  for (int run = 0; run < runs; ++run) {
    PtyTerminal t(25, 80);
    t.spawn(command, dir);
    if (!t.waitForText("Enter MIDI File Name", 10)) return false;
    settle(t);
    t.send("x\r");
    const Spot start{12, 30};
    if (!startPlay(t, start)) return false;
    Spot p = start;
    for (const char* thing : kThings) {
      t.pump(1.0);  // the last sound over and the output at rest (its stream gone)
      ear.arm();
      p.row -= 1;
      const double t0 = monotonicSeconds();
      t.send(kUp);
      const double heard = ear.heard(3.0);
      if (heard < 0) {
        std::fprintf(stderr, "bench_term: the %s's sound did not reach the sink\n", thing);
        return false;
      }
      out.add(heard - t0);
      read.add(ear.read() - t0);
      if (!spinUntil(
              t, [&] { return playerAt(t, p); }, 3.0))
        return false;
    }
    t.send("\x03");
    t.waitExit(5);
  }
  ::unsetenv("PULSE_SERVER");
  return true;
}

int effectsBench(const std::vector<std::string>& command, const std::filesystem::path& dir,
                 const std::string& qor, int runs) {
  std::printf("QOR effect latency (qor %s): key to the first audible sample at the sink\n",
              qor.c_str());
  for (const bool sdl : {false, true}) {
    if (sdl)
      ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    else
      ::unsetenv("SDL_AUDIODRIVER");
    Figures f, read;
    if (!effectLatencies(command, dir, runs, f, read)) return 1;
    std::printf(
        "  %-28s median %.1f ms  max %.1f ms  min %.1f ms (%zu effects)   goal < 10 ms: %s\n",
        sdl ? "SDL's device (pulseaudio)" : "the pulse server's stream", f.quantile(0.5),
        f.quantile(1.0), f.quantile(0.0), f.ms.size(), verdict(f.quantile(1.0) < 10.0));
    std::printf("    read from the monitor at   median %.1f ms  max %.1f ms\n", read.quantile(0.5),
                read.quantile(1.0));
    std::fflush(stdout);
  }
  ::unsetenv("SDL_AUDIODRIVER");
  return 0;
}

// A program on a pseudo-terminal at rest at its first prompt for `seconds`,
// and the sound server meanwhile.
Usage restOf(const std::vector<std::string>& command, const std::string& dir, const char* prompt,
             double seconds, pid_t server) {
  PtyTerminal t(25, 80);
  t.spawn(command, dir);
  if (!t.waitForText(prompt, 10)) return {};
  settle(t, 0.5);
  const Usage a = usageOf(t.pid()), sa = usageOf(server);
  const double w0 = monotonicSeconds();
  while (monotonicSeconds() - w0 < seconds) t.pump(0.2);
  const double span = monotonicSeconds() - w0;
  Usage u = usageOf(t.pid()).since(a, span);
  const Usage su = usageOf(server).since(sa, span);
  u.serverShare = su.share;
  u.serverWakeups = su.wakeups;
  kill(t.pid(), SIGKILL);
  t.waitExit(5);
  return u;
}

int main(int argc, char** argv) {
  int steps = 600;
  int startups = 30;
  double rest = 10.0;
  std::string qor = std::string(QOR_BINARY_DIR) + "/qor";
  std::vector<std::string> qorOptions;
  pid_t server = 0;
  int effectRuns = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--steps=", 0) == 0)
      steps = std::max(1, std::atoi(a.c_str() + 8));
    else if (a.rfind("--startups=", 0) == 0)
      startups = std::max(0, std::atoi(a.c_str() + 11));
    else if (a.rfind("--rest=", 0) == 0)
      rest = std::max(0.0, std::atof(a.c_str() + 7));
    else if (a.rfind("--qor=", 0) == 0)
      qor = a.substr(6);
    else if (a.rfind("--sound-server=", 0) == 0)
      server = static_cast<pid_t>(std::atoi(a.c_str() + 15));
    else if (a == "--effects")
      effectRuns = 3;
    else if (a.rfind("--effects=", 0) == 0)
      effectRuns = std::max(1, std::atoi(a.c_str() + 10));
    else if (a.rfind("--write-world=", 0) == 0)
      return writeBenchWorld(a.substr(14)) ? 0 : 1;
    else if (a == "--") {
      for (++i; i < argc; ++i) qorOptions.emplace_back(argv[i]);
    } else {
      std::fprintf(stderr,
                   "usage: bench_term [--steps=N] [--startups=N] [--rest=SECONDS] [--qor=PATH] "
                   "[--sound-server=PID] [--effects[=RUNS]] [-- QOR OPTIONS]\n"
                   "       bench_term --write-world=FILE.QOR\n");
      return 2;
    }
  }

  char tmpl[] = "/tmp/qor-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  struct Cleanup {
    std::filesystem::path dir;
    ~Cleanup() { std::filesystem::remove_all(dir); }
  } cleanup{dir};
  if (!writeBenchWorld(dir / "BENCH.QOR")) return 1;

  std::vector<std::string> command{qor};
  command.insert(command.end(), qorOptions.begin(), qorOptions.end());
  command.push_back("BENCH");
  if (effectRuns > 0) return effectsBench(command, dir, qor, effectRuns);

  // 0. Start-up to the first prompt (the MIDI file's, the world being
  // named), in turns with a curses game's to its first ("Who are you?") when
  // Debian's nethack-console is installed: the binary as its script starts
  // it (the script itself adds a shell).
  Figures qorStart, peerStart, peerScriptStart;
  const std::string peer = "/usr/lib/games/nethack/nethack-console";
  const bool havePeer = std::filesystem::exists(peer);
  if (havePeer) {
    ::setenv("HACKDIR", "/usr/lib/games/nethack", 1);
    ::setenv("HOME", dir.c_str(), 1);  // no options file of the user's
  }
  for (int i = 0; i < startups; ++i) {
    const double q = startupMs(command, dir, "Enter MIDI File Name");
    if (q >= 0) qorStart.ms.push_back(q);
    if (!havePeer) continue;
    const double p = startupMs({peer}, "/usr/lib/games/nethack", "Who are you?");
    if (p >= 0) peerStart.ms.push_back(p);
    const double ps = startupMs({"/usr/games/nethack"}, dir, "Who are you?");
    if (ps >= 0) peerScriptStart.ms.push_back(ps);
  }

  PtyTerminal t(25, 80);
  t.spawn(command, dir);
  if (!t.waitForText("Enter MIDI File Name", 10)) {
    std::fprintf(stderr, "bench_term: qor did not reach the MIDI prompt:\n%s",
                 t.screenText().c_str());
    return 1;
  }
  settle(t);
  int promptRow = 0;
  for (int r = 0; r < 25; ++r)
    if (t.rowText(r).rfind("-->", 0) == 0) promptRow = r;

  // 1. The line editor's echo: a letter typed, then rubbed out.
  Figures echo;
  long long echoBytes = 0;
  for (int i = 0; i < steps; ++i) {
    const bool type = i % 2 == 0;
    const long long before = t.bytes();
    const double t0 = monotonicSeconds();
    t.send(type ? "a" : "\x7f");
    if (!spinUntil(
            t, [&] { return charAt(t, promptRow, 3) == (type ? 'a' : ' '); }, 2.0)) {
      std::fprintf(stderr, "bench_term: the echo did not show\n");
      return 1;
    }
    echo.add(monotonicSeconds() - t0);
    echoBytes += t.bytes() - before;
  }
  settle(t, 0.1);

  // 2. Start-up: the title, the configuration, the first board.
  t.send("x\r");
  const Spot start{12, 30};
  const auto first = startPlay(t, start);
  if (!first) return 1;

  // 3. Steps along the lane, right and back.
  Figures step;
  long long stepBytes = 0;
  for (int i = 0; i < steps; ++i) {
    const bool right = i % 2 == 0;
    const Spot to{12, right ? 31 : 30};
    const long long before = t.bytes();
    const double t0 = monotonicSeconds();
    t.send(right ? kRight : kLeft);
    if (!spinUntil(
            t, [&] { return playerAt(t, to); }, 1.0)) {
      std::fprintf(stderr, "bench_term: the player did not move (step %d):\n%s", i + 1,
                   t.screenText().c_str());
      return 1;
    }
    step.add(monotonicSeconds() - t0);
    // The rest of the step's output (the cell left behind, the sidebar).
    t.pump(0.002);
    stepBytes += t.bytes() - before;
  }
  settle(t);
  if (steps % 2 == 1 && !Playthrough(t).key(kLeft, start)) return 1;

  // 4. Rest: nothing typed for `rest` seconds.
  const long long restStartBytes = t.bytes();
  t.pump(1.5);  // the sound of the last step and the output's rest after it (it closes)
  const auto switches0 = qor::test::threadSwitches(t.pid());
  const Usage server0 = usageOf(server);
  const double cpu0 = t.childCpuSeconds(), main0 = t.childCpuSeconds(true), w0 = monotonicSeconds();
  while (monotonicSeconds() - w0 < rest) t.pump(0.2);
  const double cpu1 = t.childCpuSeconds(), main1 = t.childCpuSeconds(true), w1 = monotonicSeconds();
  const auto switches1 = qor::test::threadSwitches(t.pid());
  const Usage serverRest = usageOf(server).since(server0, w1 - w0);
  double restWakeups = 0;
  const std::string restThreads =
      qor::test::wakeupsPerSecond(switches0, switches1, w1 - w0, restWakeups);
  const double restShare = (cpu1 - cpu0) / (w1 - w0) * 100.0;
  const double mainShare = (main1 - main0) / (w1 - w0) * 100.0;
  const long long restBytes = t.bytes() - restStartBytes;

  // 5. Pick-ups up the shaft, the door, a shot up into the breakable wall,
  // then the crossings: east along the lane (the same board again, the
  // player back on the start cell), south down the corridor, north back.
  Playthrough s(t);
  Spot p = start;
  const struct {
    const char* name;
  } shaft[] = {{"gem"}, {"heart"}, {"torch"}, {"ammunition"}, {"key"}, {"door (opened)"}};
  for (const auto& item : shaft) {
    p.row -= 1;
    if (!s.key(kUp, p, std::string("pick-up: ") + item.name)) return 1;
  }
  if (!s.key(" ", p, "shot (2 cells, breaks 177)", 0.3)) return 1;
  if (!s.walk(p, 1, 0, 12 - p.row) || !s.walk(p, 0, 1, kCols - p.col)) return 1;
  if (!s.key(kRight, start, "crossing east (same board)")) return 1;
  p = start;
  if (!s.walk(p, 1, 0, kRows - p.row)) return 1;
  if (!s.key(kDown, {1, 30}, "crossing south (worst case board)")) return 1;
  if (!s.key(kUp, start, "crossing north (back)")) return 1;

  // 6. A full repaint (what a resize or `fg` costs).
  const long long repaintStart = t.bytes();
  kill(t.pid(), SIGWINCH);
  settle(t);
  const long long repaintBytes = t.bytes() - repaintStart;

  t.send("\x03");
  const int status = t.waitExit(5);
  const auto demo =
      demoFirstDraw(qor, qorOptions, std::filesystem::path(qor).parent_path() / "worlds");

  std::printf("QOR terminal bench (qor %s, %d steps, %.0f s rest)\n", qor.c_str(), steps, rest);
  if (!qorStart.ms.empty()) {
    const double q = qorStart.quantile(0.5);
    std::printf("  start-up to the first prompt  median %.2f ms  (%zu starts)\n", q,
                qorStart.ms.size());
    if (!peerStart.ms.empty()) {
      const double peerMs = peerStart.quantile(0.5);
      std::printf(
          "    nethack-console to \"Who are you?\"  median %.2f ms (%.2f ms by its script)   "
          "goal qor <= 1.2 x: %.2f x %s\n",
          peerMs, peerScriptStart.quantile(0.5), q / peerMs, verdict(q <= 1.2 * peerMs));
    }
  }
  const double med = step.quantile(0.5), p99 = step.quantile(0.99);
  const double perStep = static_cast<double>(stepBytes) / static_cast<double>(step.ms.size());
  std::printf(
      "  step latency          median %.3f ms  p99 %.3f ms  max %.3f ms (%zu steps)   goal < 0.5 / "
      "< 2 ms: %s\n",
      med, p99, step.quantile(1.0), step.ms.size(), verdict(med < 0.5 && p99 < 2.0));
  std::printf("  bytes per step        %.1f   goal < 120: %s\n", perStep, verdict(perStep < 120));
  std::printf(
      "  prompt echo latency   median %.3f ms  p99 %.3f ms  (%zu keys), %.1f bytes per key\n",
      echo.quantile(0.5), echo.quantile(0.99), echo.ms.size(),
      static_cast<double>(echoBytes) / steps);
  std::printf("  first board draw      %lld bytes in %.1f ms   goal < 16384: %s\n", first->bytes,
              first->ms, verdict(first->bytes < 16384));
  if (demo)
    std::printf("  demo world, first draw %lld bytes in %.1f ms   goal < 16384: %s\n", demo->bytes,
                demo->ms, verdict(demo->bytes < 16384));
  for (const Event& e : s.events) {
    const bool stress = e.name.find("worst case") != std::string::npos;
    std::printf("  %-36s %6lld bytes  %6.3f ms%s\n", e.name.c_str(), e.bytes, e.ms,
                stress
                    ? (e.bytes < 16384 ? "   (< 16384)" : "   (over 16384: see docs/terminal.md)")
                : e.bytes < 16384 ? ""
                                  : "   OVER 16384");
  }
  std::printf("  full repaint          %lld bytes\n", repaintBytes);
  std::printf(
      "  rest                  %.3f%% of a core over %.1f s, %lld bytes   goal < 0.5%%: %s\n",
      restShare, w1 - w0, restBytes, verdict(restShare < 0.5));
  std::printf("    of it the game's thread %.3f%%, the audio output's %.3f%%\n", mainShare,
              restShare - mainShare);
  std::printf("  wake-ups at rest      %.1f a second (%s)   goal <= 19: %s\n", restWakeups,
              restThreads.c_str(), verdict(restWakeups <= 19.0));
  if (server > 0)
    std::printf("    the sound server meanwhile  %.3f%% of a core, %.1f wake-ups a second\n",
                serverRest.share, serverRest.wakeups);
  if (havePeer) {
    const Usage peerRest = restOf({peer}, "/usr/lib/games/nethack", "Who are you?", rest, server);
    std::printf("    nethack-console at rest     %.3f%% of a core, %.1f wake-ups a second",
                peerRest.share, peerRest.wakeups);
    if (server > 0)
      std::printf("; the sound server %.3f%%, %.1f a second", peerRest.serverShare,
                  peerRest.serverWakeups);
    std::printf("\n");
    std::printf("    goal: QOR and its sound server within 1 wake-up a second of those: %s\n",
                verdict(restWakeups + serverRest.wakeups <=
                        peerRest.wakeups + peerRest.serverWakeups + 1.0));
  }
  std::printf("  exit after Ctrl-C     status %d\n", status);
  return 0;
}
