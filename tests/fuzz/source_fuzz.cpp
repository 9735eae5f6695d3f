// Any text as a world source: parsing never fails other than with a place
// and a reason inside the text, what it builds dumps and builds again to
// the same world, and the source rewritten for a changed world builds it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "world/world_file.h"
#include "world/world_source.h"

using namespace qor;
using qor::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  WorldFile world;
  SourceError error;
  if (!parseWorldSource(text, world, error)) {
    require(error.line >= 1 && error.column >= 1 && !error.message.empty(),
            "an error has a place and a reason");
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    require(static_cast<size_t>(error.line) <= lines + 1, "the error's line lies in the text");
    return 0;
  }
  const std::string bytes = encodeWorldFile(world);
  require(bytes.size() == kWorldFileSize, "a world is 10869 bytes");
  WorldFile back;
  require(parseWorldSource(dumpWorldSource(world), back, error), "a dump parses");
  require(back == world, "a dump builds back to the same world");
  // Rewritten for a changed world (cells and an exit changed as the text's
  // own bytes say), the source builds that world; unchanged, it is itself.
  require(updateWorldSource(text, world) == text, "an unchanged source is kept byte for byte");
  WorldFile changed = world;
  for (size_t i = 0; i + 1 < size && i < 64; i += 2)
    changed.cells[(data[i] * 7u + i * 131u) % changed.cells.size()] =
        CellRecord{data[i + 1], static_cast<uint8_t>(data[i] & 31), static_cast<uint8_t>(i & 15),
                   static_cast<uint8_t>(data[i] == 1)};
  changed.exits[kEast] ^= 1;
  require(parseWorldSource(updateWorldSource(text, changed), back, error) && back == changed,
          "a rewritten source builds the changed world");
  return 0;
}
