#pragma once
// The terminal host's signals. The handlers only set flags and wake the
// host's idle wait through a pipe; the host acts on the flags on the game's
// thread. A crash cannot wait for that: its handler restores the terminal
// with write() and tcsetattr() alone, then dies of the signal. What the
// handlers need lives in this file: a handler has nothing else to reach, so
// there is one watch per process.
#include <string>

namespace qor {

// Remembers the shell's terminal modes of `inFd`, opens the wake pipe and
// clears the flags; installs the handlers when `install`. With `quitEnds`
// (a program that keeps the user's work), SIGQUIT (Ctrl-\) ends the program
// as SIGTERM does instead of as a crash, and a second signal never ends it
// at once: it waits for the work to be put safe.
void beginSignalWatch(int inFd, int outFd, bool install, bool quitEnds = false);
// Puts back the handlers that were there before (when they were installed),
// forgets the crash's reset text and closes the wake pipe.
void endSignalWatch(bool installed);
// Puts back the handlers that were there before, nothing else.
void removeSignalHandlers();

// What a crash writes to the terminal before it dies (kept up to 255 bytes).
void setCrashResetText(const std::string& text);
// The shell's terminal modes back on `fd`, if they could be read.
void restoreShellModes(int fd);

// The read end of the wake pipe (-1 without one), and emptying it.
int signalWakeFd();
void drainSignalWake();

// The signal that arrived to end the game (SIGINT, SIGTERM, SIGHUP, SIGPIPE,
// ...): pendingExitSignal() of exit_signals.h, the watch every host shares.
// Whether Ctrl-Z arrived since the last call.
bool takeSuspendRequest();
// Whether the program was continued after a stop since the last call (the
// caller puts its terminal modes back and redraws).
bool takeContinueRequest();
// Whether the terminal was resized since the last call.
bool takeRedrawRequest();
// Stops the process as the shell's Ctrl-Z does (the default action of
// SIGTSTP) until `fg`; ours handles SIGTSTP again afterwards. A continue
// seen meanwhile is forgotten: the caller redraws anyway.
void stopUntilContinued();

}  // namespace qor
