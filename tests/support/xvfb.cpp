#include "support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace qor::test {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// The output of a shell command.
std::string output(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& dir,
            const std::string& display, const SpawnEnv& env) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    for (const auto& [name, value] : env.vars) {
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
    const int null = open("/dev/null", O_RDWR);
    const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (env.uid >= 0 &&
        (setgid(static_cast<gid_t>(env.uid)) != 0 || setuid(static_cast<uid_t>(env.uid)) != 0))
      _exit(125);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

namespace {

// The process that holds the lock of display :n (an X server writes its
// process id there), or -1.
pid_t lockHolder(int n) {
  std::ifstream f("/tmp/.X" + std::to_string(n) + "-lock");
  long pid = -1;
  if (!(f >> pid)) return -1;
  return static_cast<pid_t>(pid);
}

// A display's lock that no live process holds (a server killed before it
// cleaned up): the number is free again once the lock and socket go.
bool staleLock(int n) {
  const pid_t holder = lockHolder(n);
  return holder > 0 && kill(holder, 0) != 0 && errno == ESRCH;
}

// The window manager's mark on the root window (_NET_SUPPORTING_WM_CHECK),
// read through Xlib.
bool windowManagerMark(Display* d) {
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int rc = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                                    &format, &items, &after, &data);
  const bool there = rc == Success && type == XA_WINDOW && items == 1;
  if (data) XFree(data);
  return there;
}

}  // namespace

Xvfb::Xvfb(int width, int height) {
  for (int n = 90; n <= 189 && pid_ < 0; ++n) {
    const std::string name = std::string(":").append(std::to_string(n));
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    // A stale lock (its server killed before it cleaned up) is the new
    // server's to take over: Xvfb replaces a lock whose process is gone and
    // the socket with it. Removing them here could remove the lock and
    // socket of a server that another test started a moment ago.
    if (std::filesystem::exists(lock) && !staleLock(n)) continue;
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
      execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    int status = 0;
    const bool up = waitFor(
        [&] {
          if (waitpid(pid, &status, WNOHANG) == pid) return true;  // it gave up: taken
          // Ours when its lock names our server (another one may have
          // taken the number a moment before).
          if (lockHolder(n) != pid) return false;
          Display* d = XOpenDisplay(name.c_str());
          if (d) XCloseDisplay(d);
          return d != nullptr;
        },
        kDisplayWait);
    if (up && waitpid(pid, &status, WNOHANG) == 0 && lockHolder(n) == pid) {
      pid_ = pid;
      display_ = name;
    } else if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}
bool Xvfb::startWindowManager(std::string& why) {
  wm_ = fork();
  if (wm_ == 0) {
    setenv("DISPLAY", display_.c_str(), 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  Display* d = nullptr;
  waitFor([&] { return (d = XOpenDisplay(display_.c_str())) != nullptr; }, kDisplayWait);
  if (d == nullptr) {
    const bool server = waitpid(pid_, nullptr, WNOHANG) == 0;
    why = "the display " + display_ + " does not open (its Xvfb " +
          (server ? "still runs)" : "has ended)");
    return false;
  }
  int status = 0;
  bool died = false;
  auto alive = [&] {
    if (!died && waitpid(wm_, &status, WNOHANG) == wm_) {
      died = true;
      wm_ = -1;
    }
    return !died;
  };
  const auto gaveUp = [&](const std::string& waiting) {
    XCloseDisplay(d);
    why = died ? "openbox ended (status " + std::to_string(status) + ") " + waiting
               : "openbox still runs but gave no sign in " +
                     std::to_string(kDisplayWait.count() / 1000) + " s " + waiting;
    return false;
  };
  // Its mark on the root window, while it lives.
  if (!waitFor([&] { return !alive() || windowManagerMark(d); }, kDisplayWait) || !alive())
    return gaveUp("before it marked the root window");
  // Ready when it maps a window: SDL waits for that without a time limit.
  // A window mapped while it was still taking over the screen may never be
  // shown, so a new one is tried every second.
  bool mapped = false;
  const auto until = std::chrono::steady_clock::now() + kDisplayWait;
  while (!mapped && alive() && std::chrono::steady_clock::now() < until) {
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(d, w, StructureNotifyMask);
    XMapWindow(d, w);
    XFlush(d);
    mapped = waitFor(
        [&] {
          XEvent ev;
          return XCheckTypedWindowEvent(d, w, MapNotify, &ev) == True || !alive();
        },
        1000ms);
    XDestroyWindow(d, w);
    XSync(d, False);
  }
  if (!mapped || !alive()) return gaveUp("before it mapped a window");
  XCloseDisplay(d);
  return true;
}

std::string Xvfb::run(const std::string& command, int seconds) const {
  return output("DISPLAY=" + display_ + " timeout -k 5 " + std::to_string(seconds) + " " + command +
                " 2>/dev/null");
}

void Xvfb::killServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

Xvfb::~Xvfb() {
  if (wm_ > 0) {
    kill(wm_, SIGTERM);
    waitpid(wm_, nullptr, 0);
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

bool haveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// What a window manager sends when the user closes a window.
bool closeWindow(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &ev);
  XFlush(d);
  XCloseDisplay(d);
  return true;
}

}  // namespace qor::test
