/*
 * Builds the headless host and the game on it from a key script. A malformed script is recorded as
 * a test failure and replaced by an empty one, so construction still goes on.
 */
#include "support/headless_game.h"

#include <gtest/gtest.h>

#include <utility>

namespace qor::test {

KeyScript scriptOf(const std::string& keys) {
  std::string error;
  auto script = parseKeyScript(keys, error);
  if (!script) {
    ADD_FAILURE() << "bad key script: " << error;
    return {};
  }
  return *script;
}

std::unique_ptr<HeadlessHost> headlessHost(const std::string& keys, double clock, double keyGap) {
  return std::make_unique<HeadlessHost>(clock, scriptOf(keys), keyGap);
}

// `host` must stay declared before `game`: the game is built from *host, and members are destroyed
// in reverse, the game first.
HeadlessGame::HeadlessGame(std::unique_ptr<HeadlessHost> h, std::vector<std::string> args)
    : host(std::move(h)), game(std::make_unique<Game>(*host, std::move(args))) {}

HeadlessGame::HeadlessGame(const std::string& keys, double clock)
    : HeadlessGame(headlessHost(keys, clock)) {}

}  // namespace qor::test
