#pragma once
// Messages of the sound libraries (FluidSynth's log, GLib's and
// libinstpatch's g_log lines) would land on the terminal the game draws on.
// Once captured (the synthesizer's loader installs the handlers), they are
// kept instead, and the program writes them on standard error after the
// host has restored the terminal.
//
// The libraries take one process-wide handler each, so the kept lines are
// the process's, not one game's.
#include <string>
#include <vector>

namespace qor {

// Keeps one line (at most 20 are kept, each once; a line break at its end
// goes).
void keepLibraryMessage(std::string line);
// The lines kept so far, and forgets them.
std::vector<std::string> takeLibraryMessages();

}  // namespace qor
