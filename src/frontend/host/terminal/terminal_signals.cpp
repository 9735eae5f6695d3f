#include "frontend/host/terminal/terminal_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "frontend/host/exit_signals.h"

namespace qor {

namespace {

// The flags are atomics, not volatile sig_atomic_t: a handler may run on
// another thread (the paced audio output's), and the game's thread reads
// them. Lock-free atomics are safe in a signal handler. The signals that
// end the game are the hosts' shared watch's (exit_signals.h).
std::atomic<int> gSuspend{0};  // Ctrl-Z
std::atomic<int> gResize{0};
std::atomic<int> gContinued{0};
static_assert(std::atomic<int>::is_always_lock_free);
int gWakeRead = -1, gWakeWrite = -1;
int gTtyIn = -1, gTtyOut = -1;
struct termios gShellTermios;
bool gHaveTermios = false;
char gResetSeq[256];
size_t gResetLen = 0;
struct sigaction gOldActions[NSIG];

void wake() {
  const int saved = errno;
  if (gWakeWrite >= 0) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = write(gWakeWrite, &b, 1);
  }
  errno = saved;
}

void restoreTerminalNow() {
  const int saved = errno;
  if (gResetLen > 0) {
    size_t done = 0;
    while (done < gResetLen) {
      const ssize_t n = write(gTtyOut, gResetSeq + done, gResetLen - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // a closed terminal: nothing more to do
      done += static_cast<size_t>(n);
    }
  }
  if (gHaveTermios) tcsetattr(gTtyIn, TCSANOW, &gShellTermios);
  errno = saved;
}

void onCrash(int sig) {
  restoreTerminalNow();
  signal(sig, SIG_DFL);
  raise(sig);
}

void onSuspend(int) {
  gSuspend = 1;
  wake();
}
void onResize(int) {
  gResize = 1;
  wake();
}
void onContinue(int) {
  gContinued = 1;
  wake();
}

// Every signal the host handles, in the order the handlers go in:
//   onExitSignal  ends the game on its own thread (status 128 + the signal)
//                 with the terminal put back; a second one ends it at once.
//   onCrash       puts the terminal back at once with write() and
//                 tcsetattr() alone, then dies of the signal.
//   onSuspend     Ctrl-Z: the shell's modes back, stop, everything back on `fg`.
//   onResize      the size is read again and everything drawn.
//   onContinue    the program's modes back (after a stop from outside,
//                 SIGSTOP, the shell may have put its own in), everything drawn.
// Every signal whose default action ends the process is here, so none leaves
// the terminal in the game's modes; SIGXFSZ (a file-size limit) is ignored
// by the programs, so a write past the limit fails as on a full disk.
struct HandledSignal {
  int sig;
  void (*handler)(int);
  int flags;
};
constexpr int kCrashFlags = SA_RESETHAND | SA_NODEFER;
const HandledSignal kHandledSignals[] = {
    {SIGHUP, onExitSignal, SA_RESTART},  {SIGINT, onExitSignal, SA_RESTART},
    {SIGQUIT, onCrash, kCrashFlags},     {SIGILL, onCrash, kCrashFlags},
    {SIGTRAP, onCrash, kCrashFlags},     {SIGABRT, onCrash, kCrashFlags},
    {SIGBUS, onCrash, kCrashFlags},      {SIGFPE, onCrash, kCrashFlags},
    {SIGUSR1, onExitSignal, SA_RESTART}, {SIGSEGV, onCrash, kCrashFlags},
    {SIGUSR2, onExitSignal, SA_RESTART}, {SIGPIPE, onExitSignal, SA_RESTART},
    {SIGALRM, onExitSignal, SA_RESTART}, {SIGTERM, onExitSignal, SA_RESTART},
    {SIGXCPU, onCrash, kCrashFlags},     {SIGVTALRM, onExitSignal, SA_RESTART},
    {SIGPROF, onExitSignal, SA_RESTART}, {SIGSYS, onCrash, kCrashFlags},
    {SIGTSTP, onSuspend, SA_RESTART},    {SIGWINCH, onResize, SA_RESTART},
    {SIGCONT, onContinue, SA_RESTART},
};

void installHandlers(bool quitEnds) {
  for (const HandledSignal& h : kHandledSignals) {
    struct sigaction sa {};
    const bool gentle = quitEnds && h.sig == SIGQUIT;
    sa.sa_handler = gentle ? onExitSignal : h.handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = gentle ? SA_RESTART : h.flags;
    sigaction(h.sig, &sa, &gOldActions[h.sig]);
  }
}

}  // namespace

void beginSignalWatch(int inFd, int outFd, bool install, bool quitEnds) {
  gHaveTermios = tcgetattr(inFd, &gShellTermios) == 0;
  gTtyIn = inFd;
  gTtyOut = outFd;
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    gWakeRead = fds[0];
    gWakeWrite = fds[1];
  }
  // A second exit signal, when the game did not stop at the first, puts
  // the terminal back before the process ends.
  beginExitWatch(quitEnds, restoreTerminalNow, wake);
  gSuspend = 0;
  gResize = 0;
  gContinued = 0;
  if (install) installHandlers(quitEnds);
}

void removeSignalHandlers() {
  for (const HandledSignal& h : kHandledSignals) sigaction(h.sig, &gOldActions[h.sig], nullptr);
}

void endSignalWatch(bool installed) {
  if (installed) removeSignalHandlers();
  gResetLen = 0;
  if (gWakeRead >= 0) close(gWakeRead);
  if (gWakeWrite >= 0) close(gWakeWrite);
  gWakeRead = gWakeWrite = -1;
  endExitWatch();
}

void setCrashResetText(const std::string& text) {
  gResetLen = std::min(text.size(), sizeof gResetSeq);
  std::memcpy(gResetSeq, text.data(), gResetLen);
}

void restoreShellModes(int fd) {
  if (gHaveTermios) tcsetattr(fd, TCSADRAIN, &gShellTermios);
}

int signalWakeFd() { return gWakeRead; }

void drainSignalWake() {
  char buf[64];
  while (gWakeRead >= 0 && read(gWakeRead, buf, sizeof buf) > 0) {
  }
}

bool takeSuspendRequest() {
  if (!gSuspend) return false;
  gSuspend = 0;
  return true;
}

bool takeContinueRequest() {
  if (!gContinued) return false;
  gContinued = 0;
  gResize = 0;  // the caller redraws everything anyway
  return true;
}

bool takeRedrawRequest() {
  if (!gResize) return false;
  gResize = 0;
  return true;
}

void stopUntilContinued() {
  struct sigaction mine {};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &mine);
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &set, &old);
  raise(SIGTSTP);  // stopped here until `fg`
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);
  gContinued = 0;
}

}  // namespace qor
