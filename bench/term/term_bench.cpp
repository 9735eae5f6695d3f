// The terminal host's bench: starts qor in the terminal host on a
// pseudo-terminal with a world of open floor, answers the prompts, reads the
// screen back with libvterm as a terminal would show it, and prints:
//   - key-to-screen latency of the line editor's echo and of a player step
//     (median and 99th percentile),
//   - output bytes per step, of the first board draw and of a full repaint,
//   - CPU used over a rest of 10 s.
// Usage: bench_term [--steps=N] [--rest=SECONDS] [--qor=PATH] [-- QOR OPTIONS...]
// (e.g. `-- --audio=none`; the options go before the world name).
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "terminal_pty.h"

namespace {

using qor::pty::monotonicSeconds;
using qor::pty::PtyTerminal;

struct Figures {
  std::vector<double> ms;
  void add(double seconds) { ms.push_back(seconds * 1000.0); }
  double quantile(double q) const {
    if (ms.empty()) return -1;
    std::vector<double> v = ms;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
  }
};

// A world of open floor: blank cells, light grey on black, the player's
// start cell (a bright white face) in the middle of board 1, open edges.
void writeBenchWorld(const std::filesystem::path& file) {
  std::string bytes(10869, '\0');
  for (int cell = 0; cell < 2714; ++cell) {
    const size_t at = 13 + static_cast<size_t>(cell) * 4;
    bytes[at] = 32;
    bytes[at + 1] = 7;
    bytes[at + 2] = 0;
    bytes[at + 3] = 0;
  }
  const size_t start = 13 + static_cast<size_t>((11 * 59 + 29)) * 4;  // row 12, column 30
  bytes[start] = 2;
  bytes[start + 1] = 15;
  bytes[start + 3] = 1;
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

uint32_t charAt(const PtyTerminal& t, int row, int col) {
  const uint32_t c = t.cell(row, col).chars[0];
  return c == 0 ? ' ' : c;
}

// Pump until nothing has come for `quiet` seconds (or `limit` passes); the
// quiet time is shorter than half a blink, which writes on its own.
void settle(PtyTerminal& t, double quiet = 0.1, double limit = 2.0) {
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

}  // namespace

int main(int argc, char** argv) {
  int steps = 600;
  double rest = 10.0;
  std::string qor = std::string(QOR_BINARY_DIR) + "/qor";
  std::vector<std::string> qorOptions;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--steps=", 0) == 0) steps = std::max(1, std::atoi(a.c_str() + 8));
    else if (a.rfind("--rest=", 0) == 0) rest = std::max(0.0, std::atof(a.c_str() + 7));
    else if (a.rfind("--qor=", 0) == 0) qor = a.substr(6);
    else if (a == "--") {
      for (++i; i < argc; ++i) qorOptions.emplace_back(argv[i]);
    } else {
      std::fprintf(stderr, "usage: bench_term [--steps=N] [--rest=SECONDS] [--qor=PATH] [-- QOR OPTIONS]\n");
      return 2;
    }
  }

  char tmpl[] = "/tmp/qor-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  writeBenchWorld(dir / "BENCH.QOR");

  PtyTerminal t(25, 80);
  std::vector<std::string> command{qor};
  command.insert(command.end(), qorOptions.begin(), qorOptions.end());
  command.push_back("BENCH");
  t.spawn(command, dir);
  if (!t.waitForText("Enter MIDI File Name", 10)) {
    std::fprintf(stderr, "bench_term: qor did not reach the MIDI prompt:\n%s", t.screenText().c_str());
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
    if (!spinUntil(t, [&] { return charAt(t, promptRow, 3) == (type ? 'a' : ' '); }, 2.0)) {
      std::fprintf(stderr, "bench_term: the echo did not show\n");
      return 1;
    }
    echo.add(monotonicSeconds() - t0);
    echoBytes += t.bytes() - before;
  }
  settle(t, 0.1);

  // 2. Start-up: the title, the configuration questions when they exist.
  t.send("x\r");
  if (!t.waitForText("Press any key to start QOR", 5)) {
    std::fprintf(stderr, "bench_term: no title screen:\n%s", t.screenText().c_str());
    return 1;
  }
  settle(t);
  long long boardStart = t.bytes();
  t.send(" ");
  if (t.waitForText("Game controller", 1.0)) {
    const char* answers[][2] = {{"Video mode", "k"}, {"MIDI Music", "c"}, {"PC Speaker", "n"}, {nullptr, "n"}};
    for (auto& a : answers) {
      t.send(a[1]);
      if (a[0]) t.waitForText(a[0], 2.0);
    }
    settle(t);
    boardStart = t.bytes();
    t.send(" ");  // the configuration's last key
  }
  settle(t);
  const long long boardBytes = t.bytes() - boardStart;

  // 3. Player steps on the open floor.
  int prow = -1, pcol = -1;
  uint32_t player = 0;
  for (int r = 0; r < 23 && prow < 0; ++r)
    for (int c = 0; c < 59; ++c)
      if (charAt(t, r, c) != ' ') {
        prow = r;
        pcol = c;
        player = charAt(t, r, c);
        break;
      }
  Figures step;
  long long stepBytes = 0;
  std::string stepNote;
  if (prow < 0) {
    stepNote = "no player on the board";
  } else {
    const int dir0 = pcol < 58 ? 1 : -1;
    for (int i = 0; i < steps; ++i) {
      const int d = i % 2 == 0 ? dir0 : -dir0;
      const long long before = t.bytes();
      const double t0 = monotonicSeconds();
      t.send(d > 0 ? "\x1bOC" : "\x1bOD");
      if (!spinUntil(t, [&] { return charAt(t, prow, pcol + d) == player; }, 1.0)) {
        stepNote = "the player did not move (step " + std::to_string(i + 1) + ")";
        break;
      }
      step.add(monotonicSeconds() - t0);
      pcol += d;
      // The rest of the step's output (the cell left behind, the sidebar).
      t.pump(0.002);
      stepBytes += t.bytes() - before;
    }
  }
  settle(t);

  // 4. Rest: nothing typed for `rest` seconds.
  const long long restStartBytes = t.bytes();
  const double cpu0 = t.childCpuSeconds(), main0 = t.childCpuSeconds(true), w0 = monotonicSeconds();
  while (monotonicSeconds() - w0 < rest) t.pump(0.2);
  const double cpu1 = t.childCpuSeconds(), main1 = t.childCpuSeconds(true), w1 = monotonicSeconds();
  const double restShare = (cpu1 - cpu0) / (w1 - w0) * 100.0;
  const double mainShare = (main1 - main0) / (w1 - w0) * 100.0;
  const long long restBytes = t.bytes() - restStartBytes;

  // 5. A full repaint (what a resize or `fg` costs).
  const long long repaintStart = t.bytes();
  kill(t.pid(), SIGWINCH);
  settle(t);
  const long long repaintBytes = t.bytes() - repaintStart;

  t.send("\x03");
  const int status = t.waitExit(5);
  std::filesystem::remove_all(dir);

  std::printf("QOR terminal bench (qor %s, %d steps, %.0f s rest)\n", qor.c_str(), steps, rest);
  std::printf("  prompt echo latency   median %.3f ms  p99 %.3f ms  (%zu keys)\n", echo.quantile(0.5),
              echo.quantile(0.99), echo.ms.size());
  std::printf("  prompt echo bytes     %.1f per key\n", static_cast<double>(echoBytes) / steps);
  if (!step.ms.empty()) {
    const double med = step.quantile(0.5), p99 = step.quantile(0.99);
    const double perStep = static_cast<double>(stepBytes) / static_cast<double>(step.ms.size());
    std::printf("  step latency          median %.3f ms  p99 %.3f ms  (%zu steps)   goal < 0.5 / < 2 ms: %s\n",
                med, p99, step.ms.size(), verdict(med < 0.5 && p99 < 2.0));
    std::printf("  bytes per step        %.1f   goal < 120: %s\n", perStep, verdict(perStep < 120));
  }
  if (!stepNote.empty()) std::printf("  steps: %s\n", stepNote.c_str());
  std::printf("  first board draw      %lld bytes   goal < 16384: %s\n", boardBytes, verdict(boardBytes < 16384));
  std::printf("  full repaint          %lld bytes\n", repaintBytes);
  std::printf("  rest                  %.3f%% of a core over %.1f s, %lld bytes   goal < 0.5%%: %s\n", restShare,
              w1 - w0, restBytes, verdict(restShare < 0.5));
  std::printf("    of it the game's thread %.3f%%, the audio output's %.3f%%\n", mainShare, restShare - mainShare);
  std::printf("  exit after Ctrl-C     status %d\n", status);
  return 0;
}
