// The writer of world sources: any world as a source that parses back to
// the same bytes, the built-in legend used where it fits.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "console/cp437.h"
#include "console/joined.h"
#include "world/world_map.h"
#include "world/world_source.h"
#include "world/world_source_text.h"

namespace qor {

namespace {

std::string quoteBytes(const uint8_t* bytes, size_t n) {
  std::string s = "\"";
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    if (b == '"' || b == '\\') {
      s += '\\';
      s += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      s += static_cast<char>(b);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      s += buf;
    }
  }
  return s + "\"";
}

std::string fgText(uint8_t fg) {
  if (fg < 16) return colourName(fg);
  if (fg < 32) return std::string(colourName(fg - 16)) + "+blink";
  return joined("!", std::to_string(fg));
}

std::string bgText(uint8_t bg) {
  if (bg < 16) return colourName(bg);
  return joined("!", std::to_string(bg));
}

std::string cellText(const CellRecord& c) {
  std::string s = std::to_string(c.glyph) + " " + fgText(c.fg) + " " + bgText(c.bg);
  if (c.marker == 1)
    s += " start";
  else if (c.marker != 0)
    s.append(" ").append(std::to_string(c.marker));
  return s;
}

std::string quoteChar(char32_t c) {
  if (c == U'\'' || c == U'\\') return std::string("'\\") + static_cast<char>(c) + "'";
  return "'" + utf8(c) + "'";
}

uint32_t key(const CellRecord& c) {
  return static_cast<uint32_t>(c.glyph) << 24 | static_cast<uint32_t>(c.fg) << 16 |
         static_cast<uint32_t>(c.bg) << 8 | c.marker;
}

// Characters a dump may give to cells the built-in legend has no entry for,
// in the order they are handed out after a cell's own glyph.
std::vector<char32_t> spareCharacters(const std::set<char32_t>& taken) {
  std::vector<char32_t> v;
  auto add = [&](char32_t c) {
    if (isBoardChar(c) && c != U'|' && c != U'?' && !taken.count(c) &&
        std::find(v.begin(), v.end(), c) == v.end())
      v.push_back(c);
  };
  for (char32_t c = U'q'; c <= U'z'; ++c) add(c);
  for (char32_t c = U'Q'; c <= U'Z'; ++c) add(c);
  for (char32_t c = U'0'; c <= U'9'; ++c) add(c);
  for (char32_t c = 0x21; c < 0x7F; ++c) add(c);
  for (int g = 1; g < 256; ++g) add(cp437ToUnicode(static_cast<uint8_t>(g)));
  for (char32_t c = 0xA1; c <= 0x17F; ++c) add(c);   // Latin-1 and Latin Extended-A
  for (char32_t c = 0x391; c <= 0x3C9; ++c) add(c);  // Greek
  for (char32_t c = 0x410; c <= 0x44F; ++c) add(c);  // Cyrillic
  return v;
}

}  // namespace

std::string dumpWorldSource(const WorldFile& w, std::string_view note) {
  // Which character stands for which cell: a built-in entry where one fits,
  // then for the other looks, most frequent first, the look's own glyph or a
  // spare character; what is left over is written as a cell statement.
  std::map<uint32_t, char32_t> builtIn;
  std::set<char32_t> taken;
  for (const LegendEntry& e : builtInLegend()) {
    builtIn.emplace(key(e.cell), e.ch);
    taken.insert(e.ch);
  }
  std::map<uint32_t, std::pair<int, size_t>> looks;  // key -> (count, first cell)
  for (size_t i = 0; i < w.cells.size(); ++i) {
    const uint32_t k = key(w.cells[i]);
    if (builtIn.count(k)) continue;
    auto [it, added] = looks.emplace(k, std::make_pair(0, i));
    ++it->second.first;
  }
  std::vector<std::pair<uint32_t, std::pair<int, size_t>>> order(looks.begin(), looks.end());
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.second.first != b.second.first) return a.second.first > b.second.first;
    return a.second.second < b.second.second;
  });

  std::map<uint32_t, char32_t> assigned = builtIn;
  std::vector<std::pair<char32_t, CellRecord>> userLegend;
  std::set<char32_t> used = taken;
  const std::vector<char32_t> spares = spareCharacters(taken);
  size_t nextSpare = 0;
  for (const auto& [k, info] : order) {
    const CellRecord& c = w.cells[info.second];
    char32_t ch = 0;
    const char32_t own = cp437ToUnicode(c.glyph);
    if (c.glyph != 0 && c.glyph != 32 && isBoardChar(own) && own != U'|' && own != U'?' &&
        !used.count(own)) {
      ch = own;
    } else {
      while (nextSpare < spares.size() && used.count(spares[nextSpare])) ++nextSpare;
      if (nextSpare < spares.size()) ch = spares[nextSpare];
    }
    if (ch == 0) continue;  // no character left: cell statements
    used.insert(ch);
    assigned[k] = ch;
    userLegend.emplace_back(ch, c);
  }

  std::string out;
  out += "# QOR world source";
  if (!note.empty()) out += " (" + std::string(note) + ")";
  out += "\n# The format is described in docs/world-format.md.\n\n";
  out += "header " + quoteBytes(w.header.data(), w.header.size()) + "\n";
  if (w.flag > 0x20 && w.flag < 0x7F && w.flag != '"' && w.flag != '\'' && w.flag != '#' &&
      w.flag != '\\')
    out += std::string("flag ") + static_cast<char>(w.flag) + "\n";
  else
    out += "flag " + quoteBytes(&w.flag, 1) + "\n";
  static const char* kEdges[4] = {"north", "south", "east", "west"};
  for (size_t e = 0; e < 4; ++e) {
    const uint8_t v = w.exits[e];
    out += std::string("exit ") + kEdges[e] + " " +
           (v == 0   ? std::string("closed")
            : v == 1 ? std::string("open")
                     : std::to_string(v)) +
           "\n";
  }
  if (!userLegend.empty()) out += "\n";
  for (const auto& [ch, c] : userLegend) {
    out += "legend " + quoteChar(ch) + " = " + cellText(c);
    const char32_t g = cp437ToUnicode(c.glyph);
    if (c.glyph != 0 && c.glyph != 32 && isBoardChar(g) && g != ch) out += "  # shows " + utf8(g);
    out += "\n";
  }
  for (int board = 1; board <= 2; ++board) {
    out += std::string("\nboard ") + (board == 1 ? "north" : "south") + "\n";
    std::string cells;
    for (int r = 1; r <= kBoardRows; ++r) {
      for (int c = 1; c <= kBoardCols; ++c) {
        const size_t slot = WorldFile::slot(board, r, c);
        const CellRecord& rec = w.cells[slot];
        const auto a = assigned.find(key(rec));
        if (a != assigned.end()) {
          appendUtf8(out, a->second);
        } else {
          out += '?';
          cells += std::string("cell ") + (board == 1 ? "north " : "south ") + std::to_string(r) +
                   " " + std::to_string(c) + " = " + cellText(rec) + "\n";
        }
      }
      out += "|\n";
    }
    if (!cells.empty()) out += "\n" + cells;
  }
  return out;
}

}  // namespace qor
