#pragma once
// The one way the tests build a game: a Game on the headless host (virtual
// time, keys from a key script). The rigs of the shell, play and music tests
// and the in-process runs of the program all start from it.
#include <memory>
#include <string>
#include <vector>

#include "frontend/host/headless/headless_host.h"
#include "frontend/host/headless/key_script.h"
#include "world/game.h"

namespace qor::test {

// Noon: the clock a test starts at unless it says otherwise.
inline constexpr double kNoon = 12 * 3600.0;

// A key script; a malformed one fails the test and gives no keys.
KeyScript scriptOf(const std::string& keys);

// A headless host typing `keys` (key-script notation: {Enter}, {Up},
// {wait 20}, ...), keys `keyGap` seconds apart, starting at `clock`.
std::unique_ptr<HeadlessHost> headlessHost(const std::string& keys = "", double clock = kNoon,
                                           double keyGap = 0.1);

struct HeadlessGame {
  // A game on `host` (which may be a headless host of a test's own kind),
  // with the command-line words `args`.
  explicit HeadlessGame(std::unique_ptr<HeadlessHost> host, std::vector<std::string> args = {});
  // A game on a headless host typing `keys`.
  explicit HeadlessGame(const std::string& keys = "", double clock = kNoon);

  Game& operator*() { return *game; }
  Game* operator->() { return game.get(); }

  std::unique_ptr<HeadlessHost> host;
  std::unique_ptr<Game> game;
};

}  // namespace qor::test
