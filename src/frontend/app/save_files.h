#pragma once
// Saved games on disk: one per world, in $XDG_DATA_HOME/qor/saves (else
// ~/.local/share/qor/saves), named after the world file's name and a digest
// of its bytes. The file (docs/save-format.md) wraps the game's bytes with
// the format's version, the world's digest and a checksum of its own.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/host.h"

namespace qor {

inline constexpr uint16_t kSaveFormatVersion = 1;

// The folder for saved games; empty when neither variable is set.
std::filesystem::path savesFolder();

// The file name of a world's save: its file name, "-", the first 16 hex
// digits of the SHA-256 of its bytes, ".sav".
std::string saveFileName(const std::string& worldLeaf, const std::string& worldBytes);

// The whole file for the game's bytes.
std::string wrapSave(const std::string& worldPath, const std::string& worldBytes,
                     const std::string& gameBytes, const std::string& programVersion);

struct OpenedSave {
  std::string worldPath;  // the world file as it was saved (absolute)
  std::string gameBytes;
  std::string file;  // the save read
};
// A save read back for the world of `worldBytes`: nothing, with `error` set
// (one line), for a file that is not a save, is damaged, is of a later
// version, or belongs to other world bytes.
// `worldPath`, when given, is the world it is read for (the messages name
// it).
std::optional<OpenedSave> unwrapSave(const std::string& file, const std::string& worldBytes,
                                     std::string& error, const std::string& worldPath = {});

// The world file a name given to `--continue` (or the game) names, as the
// game opens it: DOS's rules, case-insensitive; absolute.
std::string resolveWorldPath(const std::string& name);

// Finds and reads the save of the world at `worldPath` whose bytes are
// `worldBytes`, for `--continue`. Nothing, with `error` set, when there is
// none (saying when there is one for other bytes of a world of that name:
// the world changed) or it cannot be used.
std::optional<OpenedSave> findSave(const std::string& worldPath, const std::string& worldBytes,
                                   std::string& error);
// The bytes of a world file (at most 16 MB, as a save holds); false with
// `error` set (why) when it cannot be read.
bool readWorldBytes(const std::string& path, std::string& bytes, std::string& error);

// The world file of the newest save in the folder, for `--continue` without
// a world name, or with `leaf` the newest save of a world of that file name
// (case-blind) wherever it is; nothing, with `error` set, when there is none.
std::optional<std::string> newestSavedWorld(std::string& error, const std::string& leaf = "");

// The store the console hands saves to. Failures are kept for standard
// error at the end of the run.
class SaveFiles : public SaveStore {
 public:
  // `discard`: a replay's saves are taken and shown as kept but written
  // nowhere, so watching a recording never changes the player's saves.
  explicit SaveFiles(std::string programVersion, bool discard = false)
      : programVersion_(std::move(programVersion)), discard_(discard) {}
  std::string save(const std::string& worldFileName, const std::string& worldBytes,
                   const std::string& bytes) override;
  std::optional<std::string> load(const std::string& worldFileName, const std::string& worldBytes,
                                  std::string& why) override;
  const std::vector<std::string>& failures() const { return failures_; }
  // Where the last save went.
  const std::string& lastPath() const { return lastPath_; }

 private:
  std::string programVersion_;
  bool discard_ = false;
  std::vector<std::string> failures_;
  std::string lastPath_;
};

}  // namespace qor
