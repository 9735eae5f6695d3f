#pragma once
// The editor's rescue files: the work of a session that ended against the
// author's will (a signal, a closed terminal, a lost display). A rescue goes
// beside the world as FILE.unsaved when that folder takes files, else into
// the state folder ($XDG_STATE_HOME/qor/rescue/, else
// ~/.local/state/qor/rescue/) under the world's name and a hash of its full
// path. A rescue never replaces another: the second is FILE.unsaved.2, and
// so on.
#include <filesystem>
#include <string>
#include <vector>

namespace qor::tool {

// $XDG_STATE_HOME/qor/rescue, else $HOME/.local/state/qor/rescue; empty
// when neither variable is set.
std::filesystem::path rescueStateFolder();

// Writes `bytes` as a new rescue of the world at `worldPath`: the path
// written, or empty with `error` set when no place could take it.
std::string writeRescue(const std::string& worldPath, const std::string& bytes, std::string& error);

// The rescues of the world at `worldPath` newer than the world file (all of
// them when it does not exist), the newest first.
std::vector<std::string> findRescues(const std::string& worldPath);

// What the editor last wrote to a file, noted by a hash of its bytes in the
// state folder (beside the rescues, in written/), so that a later session
// can tell the editor's own output from a file written by hand: a backup
// keeps the author's version, and a source the editor did not write is not
// replaced without asking. Nothing is noted without a state folder.
void noteEditorWrote(const std::string& path, const std::string& bytes);
bool editorWrote(const std::string& path, const std::string& bytes);

}  // namespace qor::tool
