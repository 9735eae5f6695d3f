#pragma once
// What a file named as a world is: a world file (10869 bytes, or a file
// the game reads as one), a world source (text, `NAME.world`) that stands
// for the world it describes, or neither, refused with a line that says
// what it is. Every program that takes a world goes through here, so that
// nothing reads a source's text as cells.
#include <cstddef>
#include <string>
#include <string_view>

#include "world/world_file.h"

namespace qor {

enum class WorldInputKind {
  worldFile,  // the bytes are the world (short ones zero-extended)
  source,     // a world source, built into `world`
  refused,    // neither: `why` says what it is
};

struct WorldInput {
  WorldInputKind kind = WorldInputKind::refused;
  WorldFile world;
  size_t fileSize = 0;  // the file's own size
  std::string why;      // refused: "NAME is ..." (a source's fault as FILE:LINE:COLUMN: ...)
};

// True for a name ending in ".world" (any case): a world source.
bool namesWorldSource(std::string_view name);
// True for a name ending in ".QOR" (any case): a world file, as the game
// finds it.
bool namesWorldFile(std::string_view name);

// The world file the game opens for a name given to it: ".QOR" appended
// unless the name ends in ".QOR" or names a world source.
std::string worldFileNameFor(std::string_view name);

// What the file `name` holding `bytes` is. A text that parses as a world
// source is one whatever its name; a name ending in ".world" is a source
// or is refused with its first fault; a file of 10869 bytes, or any file
// named ".QOR" that is not a source, is a world file; anything else is
// refused, named by what it looks like (a MIDI file, a saved game, ...).
WorldInput identifyWorld(std::string_view name, std::string_view bytes);

}  // namespace qor
