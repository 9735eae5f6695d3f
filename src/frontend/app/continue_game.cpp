#include "frontend/app/continue_game.h"

#include <filesystem>

#include "console/paths.h"
#include "frontend/app/save_files.h"
#include "frontend/host/headless/headless_host.h"
#include "shell/shell.h"
#include "world/game.h"
#include "world/world_input.h"

namespace qor {

namespace {

// The run's choices that hold over the save's: music switched off (the
// tune is not handed to the driver again, so a save whose tune or SoundFont
// has gone still goes on), the speaker on or off.
void applyRunChoices(GameState& s, const Options& o, int64_t& musicPlace) {
  if (o.music == false) {
    s.musicEnabled = 0;
    s.midiLoaded = 0;
    s.midiStartTime = 0;
    musicPlace = -1;
  }
  if (o.speaker) s.speakerEnabled = *o.speaker ? 1.0f : 0.0f;
}

// The name as the game takes it from the command tail: upper case, ".QOR"
// added unless it ends in it.
std::string worldName(const std::vector<std::string>& args) {
  std::string name;
  for (const std::string& a : args) name += (name.empty() ? "" : " ") + a;
  for (char& ch : name)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return worldFileNameFor(name);
}

}  // namespace

bool holdsGame(const std::string& gameBytes, std::string* tune) {
  HeadlessHost scratchHost(0, KeyScript{});
  Game scratch(scratchHost);
  int64_t place = 0;
  if (!restoreGameBytes(scratch, gameBytes, place)) return false;
  if (tune) {
    tune->clear();
    const GameState& s = scratch.state;
    if (s.midiLoaded != 0) {
      // As the driver gets it: ".MID" added to a name without a dot, up to
      // its zero byte.
      *tune = s.midiFileName.substr(0, s.midiFileName.find('\0'));
      if (tune->find('.') == std::string::npos) *tune += ".MID";
    }
  }
  return true;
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
    const std::string name = worldName(o.args);
    const Resolved here = resolveCaseInsensitive(name);
    if (!here.exists && name.find_first_of("/\\") == std::string::npos) {
      // Not in this folder: the newest save of a world of that name.
      auto saved = newestSavedWorld(error, name);
      if (!saved) {
        error = "there is no " + name + " in this folder and " + error;
        return std::nullopt;
      }
      worldPath = *saved;
    } else {
      worldPath = resolveWorldPath(name);
    }
  }
  std::string worldBytes;
  if (!readWorldBytes(worldPath, worldBytes, error)) return std::nullopt;
  // A source was saved as the world it describes.
  if (const WorldInput in = identifyWorld(worldPath, worldBytes); in.kind == WorldInputKind::source)
    worldBytes = encodeWorldFile(in.world);
  auto save = findSave(worldPath, worldBytes, error);
  if (!save) return std::nullopt;
  Continued c{worldPath, std::move(save->gameBytes), save->file, {}};
  if (!holdsGame(c.gameBytes, &c.tune)) {
    error = "the saved game for " + worldPath + " is damaged (it holds no game)";
    return std::nullopt;
  }
  if (o.music == false) c.tune.clear();
  return c;
}

void goOnWith(Game& g, const Continued& continued, const Options& o) {
  int64_t place = -1;
  if (!restoreGameBytes(g, continued.gameBytes, place)) g.console.fatalError(5);
  applyRunChoices(g.state, o, place);
  continueMain(g, continued.worldPath, place);
}

}  // namespace qor
