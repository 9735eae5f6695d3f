// The world loader: reads the world file once, at the first board draw, into
// the world map and the exit fields. It checks nothing; a short file reads as
// zeros past its end and a longer one's tail is never read.
#include "world/game.h"
#include "world/world.h"
#include "world/world_file.h"

namespace qor {

void loadWorld(Game& g) {
  g.state.worldLoadPending = 0;
  // One read of the whole record from position 1; the console zero-fills
  // whatever lies past the end of the file.
  const std::string bytes = g.console.readBytes(1, static_cast<float>(kWorldFileSize));
  storeWorld(decodeWorldFile(bytes), g.state, g.map);
}

}  // namespace qor
