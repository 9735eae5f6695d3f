#pragma once
// Messages of the sound libraries (FluidSynth's log, GLib's and
// libinstpatch's g_log lines) would land on the terminal the game draws on.
// Once captured, they are kept instead, and the program writes them on
// standard error after the host has restored the terminal.
//
// The libraries take one process-wide handler each, so the kept lines are
// the process's, not one game's.
#include <string>
#include <vector>

namespace qor {

struct FluidSynthLibrary;

// Installs the handlers (once per process; later calls do nothing). The
// loader of the sound libraries calls it as soon as FluidSynth is loaded.
void captureLibraryMessages(const FluidSynthLibrary& library);
// The lines kept so far (at most 20, each once), and forgets them.
std::vector<std::string> takeLibraryMessages();

}  // namespace qor
