// The window host's bench: starts its own Xvfb, runs qor in the window on
// the terminal bench's world (qor --bench-log writes a line per key read and
// per frame presented), answers the prompts with key events sent to the
// window as xdotool sends them, and prints:
//   - key to frame: from sending an arrow key to the next frame the host
//     presents with the changed picture (median, 99th percentile, max),
//   - CPU used over a rest (all of qor's threads, from schedstat), and the
//     wake-ups a second of its threads meanwhile,
//   - with --sound-server=PID (pulseaudio, say, with a null sink): the
//     sound server's CPU and wake-ups over the same rest.
// Usage: bench_window [--steps=N] [--rest=SECONDS] [--screen=WxH] [--qor=PATH]
//                     [--sound-server=PID] [-- QOR OPTIONS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process_cpu.h"
#include "support/xvfb.h"

namespace {

double monotonic() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void sleepFor(double s) {
  struct timespec ts {
    static_cast<time_t>(s),
        static_cast<long>((s - static_cast<double>(static_cast<time_t>(s))) * 1e9)
  };
  nanosleep(&ts, nullptr);
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1,
                    static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5))];
}

// The bench log as it grows: lines "SECONDS WHAT".
class Log {
 public:
  explicit Log(std::filesystem::path path) : path_(std::move(path)) {}
  // Reads what was added; true when a line containing `what` stamped at or
  // after `since` came.
  bool seen(const std::string& what, double since, double* at = nullptr) {
    read();
    for (size_t i = from_; i < lines_.size(); ++i) {
      const double t = std::strtod(lines_[i].c_str(), nullptr);
      if (t >= since && lines_[i].find(what) != std::string::npos) {
        from_ = i + 1;
        if (at) *at = t;
        return true;
      }
    }
    return false;
  }
  bool waitFor(const std::string& what, double since, double limit, double* at = nullptr) {
    const double end = monotonic() + limit;
    while (monotonic() < end) {
      if (seen(what, since, at)) return true;
      sleepFor(50e-6);
    }
    return false;
  }
  // Waits until no frame with a changed picture has come for `quiet` s.
  void settle(double quiet) {
    double last = monotonic();
    for (;;) {
      if (seen("frame screen", 0)) last = monotonic();
      if (monotonic() - last > quiet) return;
      sleepFor(1e-3);
    }
  }

 private:
  void read() {
    std::ifstream f(path_, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset_));
    std::string chunk((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t end = chunk.rfind('\n');
    if (end == std::string::npos) return;
    offset_ += end + 1;
    size_t at = 0;
    while (at <= end) {
      const size_t nl = chunk.find('\n', at);
      lines_.push_back(chunk.substr(at, nl - at));
      at = nl + 1;
    }
  }
  std::filesystem::path path_;
  size_t offset_ = 0;
  std::vector<std::string> lines_;
  size_t from_ = 0;
};

Window findWindow(Display* d, Window w, const char* name) {
  char* title = nullptr;
  if (XFetchName(d, w, &title) && title) {
    const bool match = std::strcmp(title, name) == 0;
    XFree(title);
    if (match) return w;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = findWindow(d, children[i], name);
    if (children) XFree(children);
  }
  return found;
}

// A key press and release sent to the window, as `xdotool key --window`.
void sendKey(Display* d, Window w, KeySym sym, unsigned state = 0) {
  XKeyEvent e{};
  e.display = d;
  e.window = w;
  e.root = DefaultRootWindow(d);
  e.subwindow = 0;
  e.time = CurrentTime;
  e.same_screen = True;
  e.keycode = XKeysymToKeycode(d, sym);
  e.state = state;
  e.type = KeyPress;
  XSendEvent(d, w, True, KeyPressMask, reinterpret_cast<XEvent*>(&e));
  e.type = KeyRelease;
  XSendEvent(d, w, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
  XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
  int steps = 500;
  double rest = 10.0;
  pid_t server = 0;
  std::string screen = "1920x1200";
  std::string qor = std::string(QOR_BINARY_DIR) + "/qor";
  std::vector<std::string> qorOptions;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--steps=", 0) == 0)
      steps = std::max(1, std::atoi(a.c_str() + 8));
    else if (a.rfind("--rest=", 0) == 0)
      rest = std::max(0.0, std::atof(a.c_str() + 7));
    else if (a.rfind("--sound-server=", 0) == 0)
      server = static_cast<pid_t>(std::atoi(a.c_str() + 15));
    else if (a.rfind("--screen=", 0) == 0)
      screen = a.substr(9);
    else if (a.rfind("--qor=", 0) == 0)
      qor = a.substr(6);
    else if (a == "--") {
      for (++i; i < argc; ++i) qorOptions.emplace_back(argv[i]);
    } else {
      std::fprintf(stderr,
                   "usage: bench_window [--steps=N] [--rest=SECONDS] [--screen=WxH] [--qor=PATH] "
                   "[--sound-server=PID] "
                   "[-- QOR OPTIONS]\n");
      return 2;
    }
  }

  int screenW = 0, screenH = 0;
  char screenEnd = 0;
  if (std::sscanf(screen.c_str(), "%dx%d%c", &screenW, &screenH, &screenEnd) != 2 || screenW <= 0 ||
      screenH <= 0) {
    std::fprintf(stderr, "bench_window: --screen wants WIDTHxHEIGHT, not '%s'\n", screen.c_str());
    return 2;
  }
  const qor::test::Xvfb xvfb(screenW, screenH);
  if (!xvfb.up()) {
    std::fprintf(stderr, "bench_window: no Xvfb started on :90..:189 (is xvfb installed?)\n");
    return 1;
  }
  const std::string display = xvfb.display();
  char tmpl[] = "/tmp/qor-bench-window-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  struct Cleanup {
    std::filesystem::path dir;
    pid_t qor = -1;
    ~Cleanup() {
      if (qor > 0) {
        kill(qor, SIGKILL);
        waitpid(qor, nullptr, 0);
      }
      std::filesystem::remove_all(dir);
    }
  } cleanup{dir};

  const std::string world = std::string(QOR_BINARY_DIR) +
                            "/bench/term/bench_term --write-world=" + (dir / "BENCH.QOR").string();
  if (std::system(world.c_str()) != 0) {
    std::fprintf(stderr, "bench_window: cannot write the bench world\n");
    return 1;
  }

  std::vector<std::string> command{qor, "--frontend=window", "--bench-log=bench.log"};
  command.insert(command.end(), qorOptions.begin(), qorOptions.end());
  command.push_back("BENCH");
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    std::vector<char*> args;
    for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  cleanup.qor = pid;

  Display* d = XOpenDisplay(display.c_str());
  Log log(dir / "bench.log");
  if (d == nullptr || !log.waitFor("frame", 0, 10)) {
    std::fprintf(stderr, "bench_window: qor showed no window\n");
    return 1;
  }
  Window w = 0;
  for (int i = 0; i < 100 && w == 0; ++i, sleepFor(0.02))
    w = findWindow(d, DefaultRootWindow(d), "QOR");
  if (w == 0) {
    std::fprintf(stderr, "bench_window: no window named QOR\n");
    return 1;
  }
  XWindowAttributes attrs{};
  XGetWindowAttributes(d, w, &attrs);

  // The MIDI prompt, the title, the configuration: keyboard, colour, no
  // MIDI music, speaker on, the last key.
  log.settle(0.3);
  for (KeySym k : {XK_x, XK_Return, XK_space, XK_k, XK_c, XK_n, XK_y, XK_space}) {
    sendKey(d, w, k);
    log.settle(0.15);
  }
  log.settle(0.5);

  // Steps along the lane, right and back: each from sending the key to the
  // next frame with a changed picture.
  std::vector<double> ms;
  int lost = 0;
  for (int i = 0; i < steps; ++i) {
    const double t0 = monotonic();
    sendKey(d, w, i % 2 == 0 ? XK_Right : XK_Left);
    double at = 0;
    if (!log.waitFor("frame screen", t0, 2.0, &at)) {
      ++lost;
      continue;
    }
    ms.push_back((at - t0) * 1000.0);
    sleepFor(0.02);  // as a player taps, and so that no frame is left over
  }

  // The crossings: east along the lane from the start (row 12, column 30)
  // over the open edge (the same board drawn again, back on the start
  // cell), down the corridor and over the south edge onto the board whose
  // every cell differs (the costliest frame of play), and north again.
  if (steps % 2 == 1) {
    sendKey(d, w, XK_Left);
    log.settle(0.2);
  }
  auto walk = [&](KeySym k, int n) {
    double last = -1;
    for (int i = 0; i < n; ++i) {
      const double t0 = monotonic();
      sendKey(d, w, k);
      double at = 0;
      last = log.waitFor("frame screen", t0, 2.0, &at) ? (at - t0) * 1000.0 : -1;
      log.settle(0.05);
    }
    return last;
  };
  const double east = walk(XK_Right, 30);
  walk(XK_Down, 11);
  const double south = walk(XK_Down, 1);
  const double north = walk(XK_Up, 1);

  // At rest on the board.
  log.settle(1.0);
  const auto switches0 = qor::test::threadSwitches(pid);
  const auto serverSwitches0 = qor::test::threadSwitches(server);
  const double serverCpu0 = server > 0 ? qor::test::processCpuSeconds(server) : 0;
  const double c0 = qor::test::processCpuSeconds(pid), t0 = monotonic();
  sleepFor(rest);
  const double span = monotonic() - t0;
  const double cpu = (qor::test::processCpuSeconds(pid) - c0) / span;
  double wakeups = 0, serverWakeups = 0;
  const std::string threads =
      qor::test::wakeupsPerSecond(switches0, qor::test::threadSwitches(pid), span, wakeups);
  qor::test::wakeupsPerSecond(serverSwitches0, qor::test::threadSwitches(server), span,
                              serverWakeups);
  const double serverCpu =
      server > 0 ? (qor::test::processCpuSeconds(server) - serverCpu0) / span : 0;

  qor::test::closeWindow(display, w);
  int status = -1;
  for (int i = 0; i < 250 && waitpid(pid, &status, WNOHANG) != pid; ++i) sleepFor(0.02);
  cleanup.qor = WIFEXITED(status) || WIFSIGNALED(status) ? -1 : pid;
  XCloseDisplay(d);

  std::printf("QOR window bench (qor %s, Xvfb %s, window %d x %d, %d steps, %.0f s rest)\n",
              qor.c_str(), screen.c_str(), attrs.width, attrs.height, steps, rest);
  std::printf(
      "  key to frame   median %.3f ms  p99 %.3f ms  max %.3f ms (%zu steps, %d lost)   "
      "goal < 4 / < 10 ms\n",
      quantile(ms, 0.5), quantile(ms, 0.99), quantile(ms, 1.0), ms.size(), lost);
  std::printf(
      "  crossings      east %.3f ms (the same board again), south %.3f ms (every cell "
      "new), north %.3f ms\n",
      east, south, north);
  std::printf("  rest           %.3f%% of a core over %.0f s   goal < 1%%\n", cpu * 100.0, rest);
  std::printf("    wake-ups     %.1f a second (%s)\n", wakeups, threads.c_str());
  if (server > 0)
    std::printf("    the sound server meanwhile  %.3f%% of a core, %.1f wake-ups a second\n",
                serverCpu * 100.0, serverWakeups);
  std::printf("  closing        exit status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  const bool ok = lost == 0 && quantile(ms, 0.5) < 4 && quantile(ms, 0.99) < 10 && cpu < 0.01 &&
                  WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return ok ? 0 : 1;
}
