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
  // Bytes outside printable ASCII become \xHH, which the parser stores without code page mapping,
  // so they return exactly. A single quote needs no escape inside double quotes.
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

std::string quoteChar(char32_t c) {
  if (c == U'\'' || c == U'\\') return std::string("'\\") + static_cast<char>(c) + "'";
  return joined("'", utf8(c), "'");
}

// Packs the four bytes into separate parts of the number, so two records share a key only when
// they are equal.
uint32_t key(const CellRecord& c) {
  return static_cast<uint32_t>(c.glyph) << 24 | static_cast<uint32_t>(c.fg) << 16 |
         static_cast<uint32_t>(c.bg) << 8 | c.marker;
}

// Characters a dump may give to cells the built-in legend has no entry for,
// in the order they are handed out after a cell's own glyph.
std::vector<char32_t> spareCharacters(const std::set<char32_t>& taken) {
  std::vector<char32_t> v;
  // '|' is kept for the row end mark and '?' for cells written as statements. Repeats are dropped,
  // so the ranges below may overlap.
  auto add = [&](char32_t c) {
    if (isBoardChar(c) && c != U'|' && c != U'?' && !taken.count(c) &&
        std::find(v.begin(), v.end(), c) == v.end())
      v.push_back(c);
  };
  // Letters start at q and Q because a..p and A..P belong to the built-in keys and doors.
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

std::string cellValueText(const CellRecord& c) {
  std::string s = std::to_string(c.glyph) + " " + fgText(c.fg) + " " + bgText(c.bg);
  if (c.marker == 1)
    s += " start";
  else if (c.marker != 0)
    s.append(" ").append(std::to_string(c.marker));
  return s;
}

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
  out += "\n# The format is described in qor-world(6) and " QOR_DOC_DIR "/world-format.md.\n\n";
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
    out += "legend " + quoteChar(ch) + " = " + cellValueText(c);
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
                   " " + std::to_string(c) + " = " + cellValueText(rec) + "\n";
        }
      }
      out += "|\n";
    }
    if (!cells.empty()) out += "\n" + cells;
  }
  return out;
}

namespace {

// A source cut into its lines as they are, each without its "\n" (a "\r"
// of a CR LF stays with its line).
std::vector<std::string> rawLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(at));
      break;
    }
    lines.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::u32string decoded(std::string_view line) {
  std::u32string out;
  for (size_t i = 0; i < line.size();) {
    const auto b = static_cast<uint8_t>(line[i]);
    const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    char32_t c = n == 1 ? b : b & (0x7Fu >> n);
    for (size_t k = 1; k < n && i + k < line.size(); ++k)
      c = (c << 6) | (static_cast<uint8_t>(line[i + k]) & 0x3Fu);
    out.push_back(c);
    i += n;
  }
  return out;
}

// A line rewritten, its trailing comment and CR kept.
std::string keepingComment(const std::string& old, const std::string& statement) {
  std::string tail;
  bool quoted = false;
  char quote = 0;
  for (size_t i = 0; i < old.size(); ++i) {
    const char ch = old[i];
    if (quoted) {
      if (ch == '\\')
        ++i;
      else if (ch == quote)
        quoted = false;
    } else if (ch == '\'' || ch == '"') {
      quoted = true;
      quote = ch;
    } else if (ch == '#') {
      size_t from = i;
      while (from > 0 && (old[from - 1] == ' ' || old[from - 1] == '\t')) --from;
      tail = old.substr(from);
      break;
    }
  }
  if (!tail.empty() && tail.back() == '\r') tail.pop_back();
  return statement + tail + (!old.empty() && old.back() == '\r' ? "\r" : "");
}

std::string exitText(uint8_t v) {
  return v == 0 ? std::string("closed") : v == 1 ? std::string("open") : std::to_string(v);
}

constexpr const char* kEdgeWords[4] = {"north", "south", "east", "west"};

}  // namespace

std::string updateWorldSource(std::string_view original, const WorldFile& world) {
  WorldFile before;
  SourceError error;
  SourceLayout lay;
  if (!parseWorldSource(original, before, error, &lay)) return dumpWorldSource(world);
  if (before == world) return std::string(original);
  const std::string_view mark = original.substr(0, static_cast<size_t>(lay.byteOrderMark));
  std::vector<std::string> lines = rawLines(original.substr(mark.size()));
  // The line of a cell given by a cell statement, by slot.
  std::map<size_t, int> cellLine(lay.cellLines.begin(), lay.cellLines.end());
  // The character for a look: the source's own legend first (in its
  // order), then the built-in one.
  std::map<uint32_t, char32_t> charFor;
  std::set<char32_t> used;
  std::map<char32_t, CellRecord> legend;
  for (const LegendEntry& e : builtInLegend()) legend[e.ch] = e.cell;
  for (const SourceLayout::LegendLine& l : lay.legend) legend[l.ch] = l.cell;
  for (const auto& [ch, cell] : legend) used.insert(ch);
  for (const SourceLayout::LegendLine& l : lay.legend)
    if (legend[l.ch] == l.cell) charFor.emplace(key(l.cell), l.ch);
  for (const LegendEntry& e : builtInLegend())
    if (legend[e.ch] == e.cell) charFor.emplace(key(e.cell), e.ch);
  for (int b = 1; b <= 2; ++b)
    for (const int n : lay.rowLines[static_cast<size_t>(b)])
      for (const char32_t ch : decoded(lines[static_cast<size_t>(n - 1)])) used.insert(ch);
  const std::vector<char32_t> spares = spareCharacters(used);
  size_t nextSpare = 0;
  std::vector<std::string> newLegend, newCells;

  // Changed exits: their own lines, or new ones before the boards.
  std::vector<std::string> newExits;
  for (size_t e = 0; e < 4; ++e) {
    if (world.exits[e] == before.exits[e]) continue;
    const std::string statement =
        std::string("exit ") + kEdgeWords[e] + " " + exitText(world.exits[e]);
    if (const int n = lay.exitLines[e])
      lines[static_cast<size_t>(n - 1)] =
          keepingComment(lines[static_cast<size_t>(n - 1)], statement);
    else
      newExits.push_back(statement);
  }
  for (int b = 1; b <= 2; ++b)
    for (int r = 1; r <= kBoardRows; ++r) {
      std::string& line = lines[static_cast<size_t>(
          lay.rowLines[static_cast<size_t>(b)][static_cast<size_t>(r - 1)] - 1)];
      std::u32string chars = decoded(line);
      bool rowChanged = false;
      for (int c = 1; c <= kBoardCols; ++c) {
        const size_t slot = WorldFile::slot(b, r, c);
        const CellRecord& now = world.cells[slot];
        if (now == before.cells[slot]) continue;
        if (const auto given = cellLine.find(slot); given != cellLine.end()) {
          // A cell statement gives it: the statement changes.
          std::string& cl = lines[static_cast<size_t>(given->second - 1)];
          cl = keepingComment(cl, std::string("cell ") + (b == 1 ? "north " : "south ") +
                                      std::to_string(r) + " " + std::to_string(c) + " = " +
                                      cellValueText(now));
          continue;
        }
        auto found = charFor.find(key(now));
        if (found == charFor.end()) {
          // A new look: a legend entry of its own glyph's character where
          // that is free, else a spare one; none left, a cell statement.
          char32_t ch = 0;
          const char32_t own = cp437ToUnicode(now.glyph);
          if (now.glyph != 0 && now.glyph != 32 && isBoardChar(own) && own != U'|' && own != U'?' &&
              !used.count(own))
            ch = own;
          while (ch == 0 && nextSpare < spares.size())
            if (!used.count(spares[nextSpare++])) ch = spares[nextSpare - 1];
          if (ch == 0) {
            newCells.push_back(std::string("cell ") + (b == 1 ? "north " : "south ") +
                               std::to_string(r) + " " + std::to_string(c) + " = " +
                               cellValueText(now));
            continue;
          }
          used.insert(ch);
          found = charFor.emplace(key(now), ch).first;
          newLegend.push_back("legend " + quoteChar(ch) + " = " + cellValueText(now));
        }
        chars[static_cast<size_t>(c - 1)] = found->second;
        rowChanged = true;
      }
      if (!rowChanged) continue;
      const bool cr = !line.empty() && line.back() == '\r';
      std::string rebuilt;
      for (const char32_t ch : chars) appendUtf8(rebuilt, ch);
      line = rebuilt;
      if (cr && !line.empty() && line.back() != '\r') line += '\r';
    }
  // New statements go before the first board (new legend entries after the
  // source's own), new cell statements at the end.
  const bool crlf = !lines.empty() && !lines[0].empty() && lines[0].back() == '\r';
  const std::string eol = crlf ? "\r" : "";
  std::vector<std::string> out;
  const size_t legendAfter = lay.legend.empty() ? 0 : static_cast<size_t>(lay.legend.back().line);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + 1 == static_cast<size_t>(lay.firstBoardLine)) {
      for (const std::string& l : newExits) out.push_back(l + eol);
      if (legendAfter == 0)
        for (const std::string& l : newLegend) out.push_back(l + eol);
    }
    out.push_back(lines[i]);
    if (i + 1 == legendAfter)
      for (const std::string& l : newLegend) out.push_back(l + eol);
  }
  for (const std::string& l : newCells) out.push_back(l + eol);
  std::string text(mark);
  for (const std::string& l : out) text += l + "\n";
  // What was not a whole last line stays so.
  if (!original.empty() && original.back() != '\n' && !text.empty()) text.pop_back();
  // The rewritten source must build this world; anything else is a fault
  // of the rewriting, and the world's own dump stands instead.
  WorldFile check;
  if (!parseWorldSource(text, check, error) || !(check == world)) return dumpWorldSource(world);
  return text;
}

}  // namespace qor
