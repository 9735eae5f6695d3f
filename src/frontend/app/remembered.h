#pragma once
// What the game remembers between runs of a player's own: the window's
// size and full-screen state and the two volumes set in play, in
// $XDG_STATE_HOME/qor/state.conf (else ~/.local/state/qor/state.conf), as
// "name = value" lines, written whole when a run ends. The command line and
// the settings file win over it. A scripted (headless) run neither reads
// nor writes it.
#include <filesystem>
#include <optional>
#include <string>

namespace qor {

struct Remembered {
  int width = 0, height = 0;  // the window out of full screen (0: not known)
  std::optional<bool> fullscreen;
  std::optional<int> musicVolume, effectsVolume;
  bool operator==(const Remembered&) const = default;
};

// Where the file is; empty when neither XDG_STATE_HOME nor HOME is set.
std::filesystem::path rememberedPath();

// The file's lines. False with `why` ("FILE:LINE: reason") for a damaged
// one, of which nothing is taken.
bool parseRemembered(const std::string& text, const std::string& fileName, Remembered& out,
                     std::string& why);
std::string rememberedText(const Remembered& r);

// Reads the file at `path`: a missing one gives nothing and true; a damaged
// or unreadable one nothing and false with `why`.
bool readRemembered(const std::filesystem::path& path, Remembered& out, std::string& why);
// Writes the file whole (a new file put in the old one's place), making its
// folder. False with `why`.
bool writeRemembered(const std::filesystem::path& path, const Remembered& r, std::string& why);

}  // namespace qor
