#include "frontend/app/continue_game.h"

#include "frontend/app/save_files.h"
#include "frontend/host/headless/headless_host.h"
#include "shell/shell.h"
#include "world/game.h"
#include "world/world_input.h"

namespace qor {

// The game's bytes must make a game: tried on a game of its own first.
bool holdsGame(const std::string& gameBytes) {
  HeadlessHost scratchHost(0, KeyScript{});
  Game scratch(scratchHost);
  int64_t place = 0;
  return restoreGameBytes(scratch, gameBytes, place);
}

std::optional<Continued> openContinued(const Options& o, std::string& error) {
  if (o.replay) {
    error =
        "--continue and --replay do not go together (a recording of a continued game "
        "holds its save)";
    return std::nullopt;
  }
  std::string worldPath;
  if (o.args.empty()) {
    auto newest = newestSavedWorld(error);
    if (!newest) return std::nullopt;
    worldPath = *newest;
  } else {
    // The world name as the game takes it from the command tail.
    std::string name;
    for (const std::string& a : o.args) name += (name.empty() ? "" : " ") + a;
    for (char& ch : name)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    name = worldFileNameFor(name);
    worldPath = resolveWorldPath(name);
  }
  std::string worldBytes;
  if (!readWorldBytes(worldPath, worldBytes)) {
    error = "cannot read the world file " + worldPath;
    return std::nullopt;
  }
  // A source was saved as the world it describes.
  if (const WorldInput in = identifyWorld(worldPath, worldBytes); in.kind == WorldInputKind::source)
    worldBytes = encodeWorldFile(in.world);
  SaveFiles store(o.programVersion);
  auto gameBytes = store.load(worldPath, worldBytes, error);
  if (!gameBytes) return std::nullopt;
  if (!holdsGame(*gameBytes)) {
    error = "the saved game for " + worldPath + " is damaged (it holds no game)";
    return std::nullopt;
  }
  return Continued{worldPath, std::move(*gameBytes)};
}

}  // namespace qor
