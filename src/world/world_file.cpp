/*
 * Converts a world between its byte image, the WorldFile record and the running game's state, with
 * storeWorld the one-way step because it clamps colours on their way into the map.
 */
#include "world/world_file.h"

#include "world/game_state.h"
#include "world/world_map.h"

namespace qor {

WorldFile decodeWorldFile(std::string_view bytes) {
  auto byte = [&](size_t offset) -> uint8_t {
    return offset < bytes.size() ? static_cast<uint8_t>(bytes[offset]) : 0;
  };
  WorldFile w;
  for (size_t i = 0; i < kWorldHeaderSize; ++i) w.header[i] = byte(i);
  w.flag = byte(8);
  for (size_t e = 0; e < 4; ++e) w.exits[e] = byte(9 + e);
  for (size_t i = 0; i < w.cells.size(); ++i) {
    // The last record, 2713, starts at 13 + 4 * 2713 = 10865, so its four bytes end exactly at
    // 10869.
    const size_t p = kWorldCellsOffset + 4 * i;
    w.cells[i] = CellRecord{byte(p), byte(p + 1), byte(p + 2), byte(p + 3)};
  }
  return w;
}

std::string encodeWorldFile(const WorldFile& w) {
  std::string out;
  out.reserve(kWorldFileSize);
  for (uint8_t b : w.header) out.push_back(static_cast<char>(b));
  out.push_back(static_cast<char>(w.flag));
  for (uint8_t b : w.exits) out.push_back(static_cast<char>(b));
  for (const CellRecord& c : w.cells) {
    out.push_back(static_cast<char>(c.glyph));
    out.push_back(static_cast<char>(c.fg));
    out.push_back(static_cast<char>(c.bg));
    out.push_back(static_cast<char>(c.marker));
  }
  return out;
}

void storeWorld(const WorldFile& w, GameState& s, WorldMap& m) {
  s.exitNorth = w.exits[kNorth];
  s.exitSouth = w.exits[kSouth];
  s.exitEast = w.exits[kEast];
  s.exitWest = w.exits[kWest];
  for (size_t i = 0; i < w.cells.size(); ++i) {
    const CellRecord& c = w.cells[i];
    // Records count from 0 and map entries from 1, so record 0 goes to entry 1 and record 2713 to
    // entry 2714.
    m.glyph[i + 1] = c.glyph;
    m.fg[i + 1] = loadedFg(c.fg);
    m.bg[i + 1] = loadedBg(c.bg);
    m.marker[i + 1] = c.marker;
  }
}

}  // namespace qor
