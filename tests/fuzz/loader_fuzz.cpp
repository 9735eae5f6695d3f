// Any bytes as a world file: the codec keeps them, a dump of them builds back
// to them, and the game loads and draws them without failing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend/host/headless/headless_host.h"
#include "fuzz_check.h"
#include "world/game.h"
#include "world/world.h"
#include "world/world_file.h"
#include "world/world_source.h"

using namespace qor;
using qor::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The record has a fixed size: longer input is cut, shorter input is filled with zeros. Three
  // bytes give those three and then zeros up to kWorldFileSize.
  std::string expected = bytes.substr(0, std::min(size, kWorldFileSize));
  expected.resize(kWorldFileSize, '\0');

  const WorldFile world = decodeWorldFile(bytes);
  require(encodeWorldFile(world) == expected, "encode(decode(bytes)) is the zero-extended record");

  WorldFile back;
  SourceError error;
  require(parseWorldSource(dumpWorldSource(world), back, error), "a dump parses");
  require(back == world, "a dump builds back to the same world");

  // The game: load through the console, then draw both boards.
  const std::string path = fuzz::scratchPath("FUZZ.QOR");
  // The path is the same for every input in this process, so "wb" must empty the file, or the tail
  // of a longer earlier input would stay.
  FILE* f = std::fopen(path.c_str(), "wb");
  require(f != nullptr, "write the world file");
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  HeadlessHost host(0, KeyScript{});
  Game g(host);
  // Set before the first drawBoard, which has to do the load; the last check wants it back at 0.
  g.state.worldLoadPending = 1;
  g.state.boardNumber = 1;
  g.state.health = 100;
  try {
    g.console.openWorldFile(path);
    g.state.drawCursor = 1;
    drawBoard(g);
    // The map's cells count from 1, so index 0 is left out. The loop covers both boards, before
    // the second is drawn.
    for (int i = 1; i <= kWorldCells; ++i) {
      const auto k = static_cast<size_t>(i);
      require(g.map.fg[k] >= 0 && g.map.fg[k] <= 31 && g.map.bg[k] >= 0 && g.map.bg[k] <= 15,
              "loaded colours lie in the ranges the colour operation accepts");
    }
    g.state.boardNumber = 2;
    // Cleared so that the last check speaks for the second board; the 1 left by the first draw
    // would pass it otherwise.
    g.state.boardDrawn = 0;
    // The second board's cells follow the first's, so its drawing starts one past kBoardCells.
    g.state.drawCursor = kBoardCells + 1;
    drawBoard(g);
  } catch (const ProgramExit&) {
    require(false, "the game ended while loading or drawing");
  } catch (const ScriptEnded&) {
    require(false, "an error report while loading or drawing");
  }
  require(g.state.boardDrawn == 1 && g.state.worldLoadPending == 0, "both boards drawn");
  return 0;
}
