// The parser of world sources: text in, the bytes of a world file out, or
// the first fault with its line and column.
#include "world/world_source.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "console/cp437.h"
#include "console/joined.h"
#include "world/glyphs.h"
#include "world/world_map.h"
#include "world/world_source_text.h"

namespace qor {

namespace {

// Turns a source into a WorldFile in two passes over its decoded lines. decodeLines splits the
// text and checks its UTF-8; parse then reads statement by statement through Statement, tokenize
// and the value functions, collecting the legend, the single cells and the board rows. After the
// last statement it fills both boards from what it collected, so legend and cell lines may stand
// before or after the rows they affect. A fault at any depth goes through fail, which throws a
// SourceError that parseWorldSource catches and hands back. The caller's world and layout are
// written once everything has passed.
constexpr std::array<const char*, 16> kColourNames = {
    "black",    "blue",         "green",    "cyan",      "red",        "magenta",
    "brown",    "lightgrey",    "darkgrey", "lightblue", "lightgreen", "lightcyan",
    "lightred", "lightmagenta", "yellow",   "white"};

// ------------------------------------------------------------------ text

std::string codePointName(char32_t c) {
  // Large enough: the decoder lets nothing above 0x10FFFF through, so the longest name is
  // "U+10FFFF", eight characters and the closing zero.
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// A character that isBoardChar refuses is given by its code alone, so a message does not carry a
// control character into the output.
std::string describeChar(char32_t c) {
  if (c == U'\t') return "a tab (U+0009)";
  if (isBoardChar(c)) return joined("'", utf8(c), "' (", codePointName(c), ")");
  return codePointName(c);
}

// The one way out for a fault: it unwinds through parse to the catch in parseWorldSource. Being
// noreturn, it lets callers such as boardValue end on it without a return value.
[[noreturn]] void fail(int line, int column, std::string message) {
  throw SourceError{line, column, std::move(message)};
}

// One line of the source decoded into characters.
struct Line {
  int number = 0;
  std::u32string chars;
};

// Columns count decoded characters, not bytes, so a three-byte box character moves the column by
// one. A line end is "\n" or "\r\n"; a "\r" elsewhere stays as a character of its line.
std::vector<Line> decodeLines(std::string_view text) {
  std::vector<Line> lines;
  Line cur{1, {}};
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b == '\n') {
      if (!cur.chars.empty() && cur.chars.back() == U'\r') cur.chars.pop_back();
      lines.push_back(std::move(cur));
      cur = Line{static_cast<int>(lines.size()) + 1, {}};
      ++i;
      continue;
    }
    // Taken before the character is decoded, so a fault in any of its bytes is reported at the
    // place where the character starts.
    const int column = static_cast<int>(cur.chars.size()) + 1;
    char32_t c;
    int extra;
    if (b < 0x80) {
      c = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1Fu;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0Fu;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07u;
      extra = 3;
    } else {
      fail(cur.number, column, "the source is not valid UTF-8 text here");
    }
    // Checked before the continuation bytes are read, which keeps the loop below inside the text.
    // For an ASCII byte extra is 0 and the test cannot fail, since i is already below the size.
    if (i + static_cast<size_t>(extra) >= text.size())
      fail(cur.number, column, "the source is not valid UTF-8 text here (cut-off character)");
    for (int k = 1; k <= extra; ++k) {
      const auto cb = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
      // A continuation byte is 10xxxxxx and adds six bits: C3 A9 starts as 3 and becomes (3 << 6)
      // | 0x29 = 0xE9. A line end inside a sequence fails here too, so it cannot be swallowed.
      if ((cb & 0xC0) != 0x80) fail(cur.number, column, "the source is not valid UTF-8 text here");
      c = (c << 6) | (cb & 0x3Fu);
    }
    // The smallest value that needs each number of extra bytes. It refuses overlong forms: C0 80
    // decodes to 0, which is below 0x80. The test after it also refuses surrogates and values past
    // the end of Unicode.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      fail(cur.number, column, "the source is not valid UTF-8 text here");
    cur.chars.push_back(c);
    i += 1 + static_cast<size_t>(extra);
  }
  if (!cur.chars.empty() && cur.chars.back() == U'\r') cur.chars.pop_back();
  // A text that ends in a line end adds no empty last line, so a board whose 23rd row closes the
  // file is complete either way.
  if (!cur.chars.empty()) lines.push_back(std::move(cur));
  return lines;
}

// ------------------------------------------------------------------ tokens

// A piece of a quoted text: a character, or a byte given as \xHH.
struct Unit {
  // Set for \xHH alone. Such a value is already a byte of the world and skips the Unicode
  // conversion in quotedBytes; a legend entry refuses it as its character.
  bool isByte = false;
  char32_t value = 0;
};

// For a quoted token `text` stays empty, so code that compares `text` must look at `quoted` first,
// or 'north' in quotes would be taken for a token without text.
struct Token {
  int column = 0;
  bool quoted = false;
  std::vector<Unit> units;  // quoted: after escapes; bare: the characters
  std::string text;         // bare tokens: as written (UTF-8)
};

// The tokens of a statement line; `end` becomes the column where the
// statement ends (a comment's '#' or just past the line).
std::vector<Token> tokenize(const Line& line, int& end) {
  std::vector<Token> tokens;
  end = static_cast<int>(line.chars.size()) + 1;
  const std::u32string& s = line.chars;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == U' ' || s[i] == U'\t') {
      ++i;
      continue;
    }
    Token t;
    t.column = static_cast<int>(i) + 1;
    // A '#' opens a comment where a token could start. Inside quotes or in the middle of a bare
    // token it is an ordinary character, which is why a legend entry for '#' has to quote it.
    if (s[i] == U'#') {  // a comment to the end of the line
      end = t.column;
      break;
    }
    if (s[i] == U'\'' || s[i] == U'"') {
      const char32_t quote = s[i++];
      t.quoted = true;
      bool closed = false;
      while (i < s.size()) {
        const char32_t c = s[i];
        if (c == quote) {
          closed = true;
          ++i;
          break;
        }
        if (c == U'\\') {
          // The column of the backslash itself, so that an escape's fault points at the escape and
          // not at the start of the quoted text.
          const int at = static_cast<int>(i) + 1;
          if (i + 1 >= s.size()) fail(line.number, at, "a backslash at the end of the line");
          const char32_t e = s[i + 1];
          if (e == U'\\' || e == U'\'' || e == U'"') {
            t.units.push_back(Unit{false, e});
            i += 2;
          } else if (e == U'x' || e == U'X') {
            auto hex = [](char32_t h) -> int {
              if (h >= U'0' && h <= U'9') return static_cast<int>(h - U'0');
              if (h >= U'a' && h <= U'f') return static_cast<int>(h - U'a') + 10;
              if (h >= U'A' && h <= U'F') return static_cast<int>(h - U'A') + 10;
              return -1;
            };
            // A digit past the end of the line counts as -1, so a cut-off escape gives the same
            // fault as a wrong digit and s is not read beyond its end.
            const int h1 = i + 2 < s.size() ? hex(s[i + 2]) : -1;
            const int h2 = i + 3 < s.size() ? hex(s[i + 3]) : -1;
            if (h1 < 0 || h2 < 0) fail(line.number, at, "\\x needs two hexadecimal digits");
            // Two digits always make 0..255: \x1A is 1 * 16 + 10 = 26.
            t.units.push_back(Unit{true, static_cast<char32_t>(h1 * 16 + h2)});
            i += 4;
          } else {
            fail(line.number, at,
                 "unknown escape \\" + utf8(e) + " (use \\\\, \\', \\\" or \\xHH)");
          }
          continue;
        }
        t.units.push_back(Unit{false, c});
        ++i;
      }
      // Reported at the opening quote, because the text runs to the end of the line and the place
      // where it should have closed is not known.
      if (!closed) fail(line.number, t.column, "the quoted text is not closed");
    } else {
      // A bare token runs to the next blank or tab, so quotes, '=' and '#' within it belong to it.
      // "north=" is one token, and the '=' of a statement needs blanks around it.
      while (i < s.size() && s[i] != U' ' && s[i] != U'\t') {
        t.units.push_back(Unit{false, s[i]});
        appendUtf8(t.text, s[i]);
        ++i;
      }
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

// Changes ASCII letters alone and keeps the length, which colourValue relies on when it finds a
// suffix in the lowered copy and cuts it from the original.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// ------------------------------------------------------------------ values

class Statement {
 public:
  // tokens_ is set in the body, not in the initialiser list. end_ is declared after tokens_, so
  // its own initialiser would run later and put back 1 over the column tokenize had stored. The
  // Line is held by reference and must outlive the Statement.
  explicit Statement(const Line& line) : line_(line) { tokens_ = tokenize(line, end_); }

  size_t size() const { return tokens_.size(); }
  const Token& operator[](size_t i) const { return tokens_[i]; }
  int line() const { return line_.number; }
  // Column just past the last token, for "missing ..." errors.
  int endColumn() const { return end_; }

  // The way to reach a token that must be there; operator[] does no check. In "exit north # x" the
  // missing value is reported at column 12, where the comment starts.
  const Token& need(size_t i, const std::string& what) const {
    if (i >= tokens_.size()) fail(line(), endColumn(), "missing " + what);
    return tokens_[i];
  }
  // `n` is the number of tokens the statement may have, its keyword included, so the token at
  // index n is the first one too many.
  void noMoreAfter(size_t n) const {
    if (tokens_.size() > n)
      fail(line(), tokens_[n].column,
           "unexpected '" + shown(tokens_[n]) + "' at the end of the statement");
  }
  static std::string shown(const Token& t) {
    if (!t.quoted) return t.text;
    std::string s = "'";
    for (const Unit& u : t.units) {
      if (u.isByte) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(u.value));
        s += buf;
      } else {
        appendUtf8(s, u.value);
      }
    }
    return s + "'";
  }
  [[noreturn]] void failAt(const Token& t, std::string message) const {
    fail(line(), t.column, std::move(message));
  }

 private:
  const Line& line_;
  std::vector<Token> tokens_;
  int end_ = 1;
};

// Decimal, or hexadecimal after 0x: "0x1F" is 31, while "010" is ten. No sign is taken, so a
// result is never negative. "0x" alone is too short for the first branch and fails at its x in the
// decimal loop.
std::optional<long> parseNumber(const std::string& s) {
  if (s.empty()) return std::nullopt;
  long v = 0;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    for (size_t i = 2; i < s.size(); ++i) {
      const char c = s[i];
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return std::nullopt;
      v = v * 16 + d;
      // Stopping here keeps v from overflowing on a long run of digits. No caller accepts more
      // than 255, so a value this large is refused whatever follows it.
      if (v > 1000000) return v;
    }
    return v;
  }
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > 1000000) return v;
  }
  return v;
}

uint8_t byteValue(const Statement& st, const Token& t, const std::string& what) {
  if (t.quoted) st.failAt(t, what + " must be a number 0..255");
  const auto v = parseNumber(t.text);
  if (!v) st.failAt(t, what + " must be a number 0..255, not '" + t.text + "'");
  if (*v > 255) st.failAt(t, what + " " + t.text + " is out of range 0..255");
  return static_cast<uint8_t>(*v);
}

// A quoted text as CP437 bytes.
std::string quotedBytes(const Statement& st, const Token& t) {
  // Also used on the bare token of a flag statement, whose units are plain characters: a backslash
  // there is a backslash, not an escape. The result may hold zero bytes, so its length comes from
  // size().
  std::string out;
  for (const Unit& u : t.units) {
    if (u.isByte) {
      out += static_cast<char>(u.value);
    } else {
      const int code = unicodeToCp437(u.value);
      if (code < 0)
        st.failAt(t, "the character " + describeChar(u.value) + " has no code page 437 glyph");
      out += static_cast<char>(code);
    }
  }
  return out;
}

// Quotes decide the meaning of a digit: 7 is character code 7, while '7' is the glyph of the
// digit, code 55.
uint8_t glyphValue(const Statement& st, const Token& t) {
  if (t.quoted) {
    const std::string b = quotedBytes(st, t);
    if (b.size() != 1) st.failAt(t, "a glyph in quotes must be exactly one character");
    return static_cast<uint8_t>(b[0]);
  }
  const auto v = parseNumber(t.text);
  if (!v)
    st.failAt(
        t, "a glyph is a character code 0..255 or one character in quotes, not '" + t.text + "'");
  if (*v > 255) st.failAt(t, "glyph " + t.text + " is out of range 0..255");
  return static_cast<uint8_t>(*v);
}

// The position in kColourNames is the colour's number, so the order of that table must not change.
// The other spellings of the greys are accepted here but colourName does not return them.
int colourByName(const std::string& name) {
  const std::string n = lower(name);
  for (size_t i = 0; i < kColourNames.size(); ++i)
    if (n == kColourNames[i]) return static_cast<int>(i);
  if (n == "grey" || n == "gray" || n == "lightgray") return 7;
  if (n == "darkgray") return 8;
  return -1;
}

// A colour: a name, a number in the range the game shows, `name+blink` for a
// blinking foreground, or `!N` for any byte (the game clamps it).
uint8_t colourValue(const Statement& st, const Token& t, bool foreground) {
  const char* what = foreground ? "foreground" : "background";
  const int limit = foreground ? 31 : 15;
  const std::string range = foreground ? "0..31" : "0..15";
  if (t.quoted) st.failAt(t, std::string("a ") + what + " colour is a number or a colour name");
  std::string s = t.text;
  // The raw form comes first because it skips the limits below. "!" alone leaves an empty text,
  // which parseNumber refuses.
  if (!s.empty() && s[0] == '!') {
    const auto v = parseNumber(s.substr(1));
    if (!v || *v > 255)
      st.failAt(t, std::string("a raw ") + what + " byte is !0..!255, not '" + s + "'");
    return static_cast<uint8_t>(*v);
  }
  if (const auto v = parseNumber(s)) {
    if (*v > limit)
      st.failAt(t, std::string(what) + " colour " + s + " is out of range " + range + " (write !" +
                       s + " to store the byte anyway; the game shows it as " +
                       (foreground ? "31" : "0") + ")");
    return static_cast<uint8_t>(*v);
  }
  bool blink = false;
  const std::string l = lower(s);
  // The size must be above 6, so "+blink" without a colour is left whole and fails as an unknown
  // name. The suffix goes with names, not numbers: "4+blink" leaves "4", which is no name.
  if (l.size() > 6 && l.substr(l.size() - 6) == "+blink") {
    blink = true;
    s = s.substr(0, s.size() - 6);
  }
  const int c = colourByName(s);
  if (c < 0)
    st.failAt(t, std::string("unknown ") + what + " colour '" + t.text + "' (a number " + range +
                     " or a name such as red, lightblue, yellow)");
  if (blink && !foreground) st.failAt(t, "a background cannot blink");
  // Blinking adds 16 to the colour: "red+blink" is 4 + 16 = 20, the same byte as writing 20.
  return static_cast<uint8_t>(blink ? c + 16 : c);
}

uint8_t markerValue(const Statement& st, const Token& t) {
  if (!t.quoted && lower(t.text) == "start") return 1;
  return byteValue(st, t, "a marker");
}

// GLYPH FG BG [MARKER] from token `first` on.
CellRecord cellValue(const Statement& st, size_t first) {
  CellRecord c;
  c.glyph = glyphValue(st, st.need(first, "the glyph"));
  c.fg = colourValue(st, st.need(first + 1, "the foreground colour"), true);
  c.bg = colourValue(st, st.need(first + 2, "the background colour"), false);
  // The marker is optional; without it the field keeps the value a new CellRecord has. With first
  // = 3, as in a legend statement, the marker is token 6 and a token 7 is refused.
  if (st.size() > first + 3) c.marker = markerValue(st, st[first + 3]);
  st.noMoreAfter(first + 4);
  return c;
}

int boardValue(const Statement& st, const Token& t) {
  const std::string w = lower(t.text);
  if (!t.quoted && (w == "north" || w == "1")) return 1;
  if (!t.quoted && (w == "south" || w == "2")) return 2;
  st.failAt(t, "a board is north (1) or south (2), not '" + Statement::shown(t) + "'");
}

void expectEquals(const Statement& st, size_t i) {
  const Token& t = st.need(i, "'='");
  if (t.quoted || t.text != "=") st.failAt(t, "expected '=' here");
}

// ------------------------------------------------------------------ legend

uint8_t doorLook(int colour) {
  // Sets bit 8 to get the light form of a colour: red 4 becomes 12, and 12 stays 12. The colours
  // 0, 7, 8 and 15 all give white, 15.
  if ((colour >= 1 && colour <= 6) || (colour >= 9 && colour <= 14))
    return static_cast<uint8_t>(colour | 8);
  return 15;
}

std::vector<LegendEntry> makeBuiltIns() {
  std::vector<LegendEntry> v = {
      {U' ', {0, 0, 0, 0}, "empty cell"},
      {U'.', {250, 8, 0, 0}, "floor dot"},
      {U'#', {kSolidWallGlyph, 7, 0, 0}, "wall (solid block)"},
      {U'%', {kShadeWallGlyph, 6, 0, 0}, "wall (dark shade)"},
      {U'&', {kSpadeWallGlyph, 2, 0, 0}, "wall (spade: a tree)"},
      {U':', {kBreakableGlyph, 7, 0, 0}, "breakable wall (a shot breaks it)"},
      {U'+', {kHeartGlyph, 12, 0, 0}, "heart"},
      {U'*', {kGemGlyph, 11, 0, 0}, "gem"},
      {U'!', {kTorchGlyph, 14, 0, 0}, "torch"},
      {U'=', {kAmmoGlyph, 11, 0, 0}, "ammunition"},
      {U'@', {kFaceGlyph, 15, 0, 1}, "start cell (the player)"},
  };
  static const char* kKeyNames[16] = {
      "key, black",     "key, blue",          "key, green",       "key, cyan",
      "key, red",       "key, magenta",       "key, brown",       "key, light grey",
      "key, dark grey", "key, light blue",    "key, light green", "key, light cyan",
      "key, light red", "key, light magenta", "key, yellow",      "key, white"};
  static const char* kDoorNames[16] = {
      "door, black",     "door, blue",          "door, green",       "door, cyan",
      "door, red",       "door, magenta",       "door, brown",       "door, light grey",
      "door, dark grey", "door, light blue",    "door, light green", "door, light cyan",
      "door, light red", "door, light magenta", "door, yellow",      "door, white"};
  // The letters follow the colour numbers, 'a' to 'p' for keys and 'A' to 'P' for doors. Red, 4,
  // is thus key 'e' and door 'E', and the door's values are kDoorGlyph, 12, 4, 0.
  for (int c = 0; c < 16; ++c)
    v.push_back({static_cast<char32_t>(U'a' + c),
                 {kKeyGlyph, static_cast<uint8_t>(c), 0, 0},
                 kKeyNames[c]});
  for (int c = 0; c < 16; ++c)
    v.push_back({static_cast<char32_t>(U'A' + c),
                 {kDoorGlyph, doorLook(c), static_cast<uint8_t>(c), 0},
                 kDoorNames[c]});
  return v;
}

// ------------------------------------------------------------------ parser

struct BoardRows {
  bool given = false;
  int statementLine = 0;
  // Pointers into parse's `lines`, which is const and so never moves its elements. They must not
  // be kept after parse returns.
  std::vector<const Line*> rows;
};

void parse(std::string_view text, WorldFile& out, SourceLayout* layout) {
  SourceLayout lay;
  // A byte-order mark (which some editors write) is no character.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
    lay.byteOrderMark = 3;
  }
  const std::vector<Line> lines = decodeLines(text);
  WorldFile w;
  const std::string defaultHeader = "QORWORLD";
  std::copy(defaultHeader.begin(), defaultHeader.end(), w.header.begin());
  w.flag = 'L';

  std::map<char32_t, CellRecord> legend;
  // The built-in entries go in first so that the source's own entries can replace them.
  for (const LegendEntry& e : builtInLegend()) legend[e.ch] = e.cell;
  std::map<char32_t, int> userLegendLine;
  std::array<BoardRows, 3> boards{};
  std::map<size_t, CellRecord> cellOverrides;
  std::map<size_t, int> cellOverrideLine;
  bool headerGiven = false, flagGiven = false;
  std::array<int, 4> exitLine{};

  size_t li = 0;
  while (li < lines.size()) {
    // li moves past the line at once, so a board statement finds it at its first row and can take
    // its rows from the same counter.
    const Line& line = lines[li++];
    const Statement st(line);
    if (st.size() == 0) continue;
    const Token& head = st[0];
    // A quoted first token gives an empty word, which matches no keyword and ends in the
    // unknown-statement fault.
    const std::string word = head.quoted ? std::string() : lower(head.text);

    if (word == "header") {
      if (headerGiven) st.failAt(head, "the header is given twice");
      headerGiven = true;
      const Token& t = st.need(1, "the header text in quotes");
      if (!t.quoted) st.failAt(t, "the header text must be in quotes");
      const std::string b = quotedBytes(st, t);
      if (b.size() > kWorldHeaderSize)
        st.failAt(t,
                  "the header is " + std::to_string(b.size()) + " bytes long; it holds at most 8");
      // A short text is padded with blanks: "AB" is stored as AB and then blanks. Without the
      // fill, the rest of the default header would show behind it.
      w.header.fill(' ');
      std::copy(b.begin(), b.end(), w.header.begin());
      st.noMoreAfter(2);
    } else if (word == "flag") {
      if (flagGiven) st.failAt(head, "the flag is given twice");
      flagGiven = true;
      const Token& t = st.need(1, "the flag letter");
      const std::string b = quotedBytes(st, t);
      if (b.size() != 1) st.failAt(t, "the flag is one character (L or U)");
      w.flag = static_cast<uint8_t>(b[0]);
      st.noMoreAfter(2);
    } else if (word == "exit") {
      const Token& t = st.need(1, "the edge (north, south, east or west)");
      // The position in this list is the index into exits and exitLines, so it must keep the order
      // of Edge.
      static const char* kEdges[4] = {"north", "south", "east", "west"};
      int edge = -1;
      for (int e = 0; e < 4; ++e)
        if (!t.quoted && lower(t.text) == kEdges[e]) edge = e;
      if (edge < 0)
        st.failAt(t, "an edge is north, south, east or west, not '" + Statement::shown(t) + "'");
      // Line numbers start at 1, so 0 can stand for an exit not yet given.
      if (exitLine[static_cast<size_t>(edge)] != 0)
        st.failAt(t, std::string("the ") + kEdges[edge] + " exit is given twice");
      exitLine[static_cast<size_t>(edge)] = st.line();
      lay.exitLines[static_cast<size_t>(edge)] = st.line();
      const Token& v = st.need(2, "open, closed or a number 0..255");
      const std::string vw = v.quoted ? std::string() : lower(v.text);
      if (vw == "open")
        w.exits[static_cast<size_t>(edge)] = 1;
      else if (vw == "closed")
        w.exits[static_cast<size_t>(edge)] = 0;
      else
        w.exits[static_cast<size_t>(edge)] = byteValue(st, v, "an exit (open, closed or a number)");
      st.noMoreAfter(3);
    } else if (word == "legend") {
      const Token& t = st.need(1, "the character the legend entry defines (quote '#' and ' ')");
      if (t.units.size() != 1 || t.units[0].isByte)
        st.failAt(t, "a legend entry defines one character (quote it: '#', ' ' or '\\'')");
      const char32_t ch = t.units[0].value;
      if (!isBoardChar(ch))
        st.failAt(t, "a legend character must be printable, not " + describeChar(ch));
      // Looks at the source's own entries alone: a built-in character may be given a new meaning
      // once, a second time is a fault.
      if (userLegendLine.count(ch))
        st.failAt(t, "the character " + describeChar(ch) + " is already in the legend (line " +
                         std::to_string(userLegendLine[ch]) + ")");
      expectEquals(st, 2);
      legend[ch] = cellValue(st, 3);
      userLegendLine[ch] = st.line();
      lay.legend.push_back({ch, legend[ch], st.line()});
    } else if (word == "cell") {
      const int board = boardValue(st, st.need(1, "the board (north or south)"));
      const Token& rt = st.need(2, "the row");
      const Token& ct = st.need(3, "the column");
      const auto row = rt.quoted ? std::nullopt : parseNumber(rt.text);
      if (!row || *row < 1 || *row > kBoardRows) st.failAt(rt, "a row is 1..23");
      const auto col = ct.quoted ? std::nullopt : parseNumber(ct.text);
      if (!col || *col < 1 || *col > kBoardCols) st.failAt(ct, "a column is 1..59");
      expectEquals(st, 4);
      const size_t slot = WorldFile::slot(board, static_cast<int>(*row), static_cast<int>(*col));
      // Compared by slot, not by wording, so "cell north 1 1" and "cell 1 0x1 1" count as the same
      // cell.
      if (cellOverrideLine.count(slot))
        st.failAt(head, "this cell is already given (line " +
                            std::to_string(cellOverrideLine[slot]) + ")");
      cellOverrides[slot] = cellValue(st, 5);
      cellOverrideLine[slot] = st.line();
      lay.cellLines.emplace_back(slot, st.line());
    } else if (word == "board") {
      const int board = boardValue(st, st.need(1, "the board (north or south)"));
      BoardRows& b = boards[static_cast<size_t>(board)];
      const char* name = board == 1 ? "north" : "south";
      if (b.given)
        st.failAt(st[1], std::string("the ") + name + " board is given twice (line " +
                             std::to_string(b.statementLine) + ")");
      st.noMoreAfter(2);
      b.given = true;
      b.statementLine = st.line();
      if (lay.firstBoardLine == 0) lay.firstBoardLine = st.line();
      // The next 23 lines are taken as they stand and are not tokenized: '#' is a cell here, not a
      // comment, and a blank or comment line between rows counts as a row of the wrong length.
      for (int r = 1; r <= kBoardRows; ++r) {
        if (li >= lines.size()) {
          fail(st.line() + r, 1,
               std::string("the ") + name + " board ends after " + std::to_string(r - 1) +
                   " rows; a board is 23 rows of 59 characters");
        }
        const Line& row = lines[li++];
        size_t n = row.chars.size();
        // Just a 60th character '|' is dropped. In a row of 59, a '|' at the end is a cell like
        // the others and needs a legend entry.
        if (n == kBoardCols + 1 && row.chars.back() == U'|')
          n = kBoardCols;  // the optional end mark
        if (n != static_cast<size_t>(kBoardCols)) {
          // A tab (an editor's for eight blanks) is the likely fault: said
          // where it is.
          const size_t tab = row.chars.find(U'\t');
          if (tab != std::u32string::npos)
            fail(row.number, static_cast<int>(tab) + 1,
                 "row " + std::to_string(r) + " of the " + name + " board has a tab at column " +
                     std::to_string(tab + 1) +
                     "; a board row is 59 characters, one a cell (write blanks, not tabs)");
          // Points at the first missing character or the first one too many: a row of 57 is
          // reported at column 58, a row of 62 at column 60.
          fail(row.number,
               n < static_cast<size_t>(kBoardCols) ? static_cast<int>(n) + 1 : kBoardCols + 1,
               "row " + std::to_string(r) + " of the " + name + " board has " + std::to_string(n) +
                   " characters; a board is 23 rows of 59 characters");
        }
        b.rows.push_back(&row);
        lay.rowLines[static_cast<size_t>(board)][static_cast<size_t>(r - 1)] = row.number;
      }
    } else {
      st.failAt(head, "unknown statement '" + Statement::shown(head) +
                          "' (expected header, flag, exit, legend, board or cell)");
    }
  }

  const int endLine = lines.empty() ? 1 : lines.back().number + 1;
  for (int board = 1; board <= 2; ++board) {
    const BoardRows& b = boards[static_cast<size_t>(board)];
    const char* name = board == 1 ? "north" : "south";
    if (!b.given)
      fail(endLine, 1,
           std::string("the source has no ") + name + " board ('board " + name + "' and 23 rows)");
    for (int r = 1; r <= kBoardRows; ++r) {
      // A board that is given has all 23 rows, since the reading loop either stores each of them
      // or throws.
      const Line& row = *b.rows[static_cast<size_t>(r - 1)];
      for (int c = 1; c <= kBoardCols; ++c) {
        const size_t slot = WorldFile::slot(board, r, c);
        // A cell statement wins over the row, and the character beneath it is not looked up, so it
        // may be one the legend does not have.
        if (auto o = cellOverrides.find(slot); o != cellOverrides.end()) {
          w.cells[slot] = o->second;
          continue;
        }
        const char32_t ch = row.chars[static_cast<size_t>(c - 1)];
        const auto e = legend.find(ch);
        if (e == legend.end()) {
          fail(row.number, c,
               "the character " + describeChar(ch) + " (row " + std::to_string(r) + ", column " +
                   std::to_string(c) + " of the " + name + " board) is not in the legend");
        }
        w.cells[slot] = e->second;
      }
    }
  }
  // Written last, so a source with a fault leaves the caller's world and layout as they were.
  // identifyWorld can therefore pass its result's world straight in and go on with it after a
  // failed parse.
  out = w;
  if (layout) *layout = std::move(lay);
}

}  // namespace

// ------------------------------------------------------------------ public

const std::vector<LegendEntry>& builtInLegend() {
  // Built on the first call and kept until the program ends, so the reference and the entries'
  // text pointers stay valid for callers.
  static const std::vector<LegendEntry> entries = makeBuiltIns();
  return entries;
}

// A number outside 0..15 gives "?" and not a null pointer, so the result can be put into text
// unchecked. A blinking foreground such as 20 is outside too; its colour is 20 - 16 = 4, "red".
const char* colourName(int colour) {
  return colour >= 0 && colour < 16 ? kColourNames[static_cast<size_t>(colour)] : "?";
}

std::string formatSourceError(std::string_view file, const SourceError& e) {
  return std::string(file) + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " +
         e.message;
}

bool parseWorldSource(std::string_view text, WorldFile& world, SourceError& error,
                      SourceLayout* layout) {
  // SourceError is the one type caught; anything else, such as a failed allocation, passes on to
  // the caller. `error` is set on failure alone and keeps its old content after a success.
  try {
    parse(text, world, layout);
    return true;
  } catch (const SourceError& e) {
    error = e;
    return false;
  }
}

}  // namespace qor
