#pragma once
// The signals that end a game against its will (SIGINT, SIGTERM, SIGHUP,
// ...), for every real-time host. The first one asks the game to stop: the
// host sees it (pendingExitSignal) on the game's own thread, and the game
// ends with status 128 + the signal, its work put safe. A second one while
// the game has not yet seen the first ends the process at once (after the
// host's `beforeExit`, the terminal's modes put back); once the game is
// ending, a second one waits for it. One watch per process: a handler
// reaches nothing else.
namespace qor {

// Starts the watch: no signal seen. `keepsWork` (a program that keeps the
// user's work, the editor): a second signal never ends the process at once.
// `beforeExit` and `wake` run in the handler (async-signal-safe, or null):
// before the process ends at a second signal, and at every signal (to wake
// the host's idle wait).
void beginExitWatch(bool keepsWork, void (*beforeExit)() = nullptr, void (*wake)() = nullptr);
// Ends it: no signal seen, no hooks.
void endExitWatch();
// The handler, for a host's table of signals.
void onExitSignal(int sig);
// Installs onExitSignal for SIGINT, SIGTERM, SIGHUP and SIGQUIT, keeping
// the handlers that were there; restoreExitSignals puts those back.
void installExitSignals();
void restoreExitSignals();
// The signal that arrived to end the game, 0 for none. Once it has been
// seen here the game is ending: a second signal no longer ends the process.
int pendingExitSignal();
// The same without marking it seen (a wait that only ends on it).
bool exitSignalArrived();

}  // namespace qor
