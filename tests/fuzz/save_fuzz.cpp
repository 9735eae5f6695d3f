// Any bytes as a saved game: read as a save file and as the game's bytes,
// they are refused or make a game, never a crash; a game they make saves
// again into bytes that make a game.
#include <cstdint>
#include <cstdio>
#include <string>

#include "frontend/app/save_files.h"
#include "frontend/host/headless/headless_host.h"
#include "fuzz_check.h"
#include "shell/shell.h"
#include "world/game.h"

using namespace qor;
using qor::fuzz::require;

namespace {

void asGame(const std::string& bytes) {
  HeadlessHost host(0, KeyScript{});
  Game g(host);
  int64_t place = 0;
  if (!restoreGameBytes(g, bytes, place)) return;
  const std::string again = saveGameBytes(g);
  HeadlessHost host2(0, KeyScript{});
  Game g2(host2);
  require(restoreGameBytes(g2, again, place), "a restored game saves into bytes that restore");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  asGame(bytes);

  const std::string path = fuzz::scratchPath("FUZZ.sav");
  FILE* f = std::fopen(path.c_str(), "wb");
  require(f != nullptr, "write the save file");
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::string error;
  // Any world's bytes: the digest check comes last, after the format's.
  auto save = unwrapSave(path, std::string{}, error);
  require(save.has_value() || !error.empty(), "a refused save says why");
  if (save) asGame(save->gameBytes);
  return 0;
}
