/*
 * Builds the bytes of a world file from a few rows of text. makeWorld writes a complete world
 * source (exits, extra lines, then both boards), and the program's own parser and encoder turn it
 * into the file.
 */
#include "support/world_fixture.h"

#include <stdexcept>

#include "world/world_file.h"
#include "world/world_source.h"

namespace qor::test {

namespace {

// Writes all 23 rows, blank ones where `rows` ends early. A row longer than 59 characters is not
// cut; it reaches the parser as it is.
void appendBoard(std::string& src, const char* name, const std::vector<std::string>& rows) {
  src += std::string("board ") + name + "\n";
  for (size_t r = 0; r < 23; ++r) {
    std::string row = r < rows.size() ? rows[r] : std::string();
    // Pad to 59 characters (counting UTF-8 characters, not bytes).
    size_t chars = 0;
    // UTF-8 continuation bytes (10xxxxxx) are skipped, so a two-byte character counts as one.
    for (unsigned char b : row)
      if ((b & 0xC0) != 0x80) ++chars;
    if (chars < 59) row.append(59 - chars, ' ');
    src += row + "\n";
  }
}

}  // namespace

std::string makeWorld(const std::vector<std::string>& north, const std::vector<std::string>& south,
                      Exits exits, const std::vector<std::string>& extra) {
  // Checked here because appendBoard would silently drop the rows after the 23rd.
  if (north.size() > 23 || south.size() > 23)
    throw std::runtime_error("makeWorld: a board has 23 rows");
  std::string src;
  src += "exit north " + std::to_string(exits.north) + "\n";
  src += "exit south " + std::to_string(exits.south) + "\n";
  src += "exit east " + std::to_string(exits.east) + "\n";
  src += "exit west " + std::to_string(exits.west) + "\n";
  // These lines come before the boards, so a legend entry precedes the rows that use it.
  for (const std::string& line : extra) src += line + "\n";
  appendBoard(src, "north", north);
  appendBoard(src, "south", south);
  WorldFile world;
  SourceError error;
  if (!parseWorldSource(src, world, error))
    throw std::runtime_error(formatSourceError("makeWorld", error) + "\n" + src);
  return encodeWorldFile(world);
}

}  // namespace qor::test
