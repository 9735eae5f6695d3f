#include "frontend/host/exit_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace qor {

namespace {

// Atomics, not volatile sig_atomic_t: a handler may run on another thread
// (the paced audio output's), and the game's thread reads them. Lock-free
// atomics are safe in a signal handler.
std::atomic<int> gExitSignal{0};  // a signal that ends the game arrived
std::atomic<int> gExitTaken{0};   // the game has seen it and is ending
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<void (*)()> gBeforeExit{nullptr};
std::atomic<void (*)()> gWake{nullptr};
constexpr int kExitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction gOldActions[NSIG];

}  // namespace

void beginExitWatch(bool keepsWork, void (*beforeExit)(), void (*wake)()) {
  gBeforeExit = beforeExit;
  gWake = wake;
  gExitSignal = 0;
  gExitTaken = keepsWork ? 1 : 0;  // a program that keeps work never dies mid-rescue
}

void endExitWatch() {
  gExitSignal = 0;
  gBeforeExit = nullptr;
  gWake = nullptr;
}

void onExitSignal(int sig) {
  if (gExitSignal.exchange(sig) != 0 && gExitTaken == 0) {
    if (void (*before)() = gBeforeExit.load()) before();
    _exit(128 + sig);
  }
  if (void (*wake)() = gWake.load()) wake();
}

void installExitSignals() {
  for (const int s : kExitSignals) {
    struct sigaction sa {};
    sa.sa_handler = onExitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(s, &sa, &gOldActions[s]);
  }
}

void restoreExitSignals() {
  for (const int s : kExitSignals) sigaction(s, &gOldActions[s], nullptr);
}

int pendingExitSignal() {
  const int sig = gExitSignal;
  if (sig != 0) gExitTaken = 1;
  return sig;
}

bool exitSignalArrived() { return gExitSignal != 0; }

}  // namespace qor
