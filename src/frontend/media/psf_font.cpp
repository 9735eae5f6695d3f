/*
 * Decodes the bytes of a PSF1 or PSF2 font and arranges its glyphs by CP437 code. parsePsf checks
 * the header, unpacks each bitmap into one integer per row, then reads the Unicode table if the
 * header announces one. fontFromPsf takes that result and picks a glyph for each of the 256 codes,
 * by code point or by position. pcFont patches three glyphs of one parsed font from another and
 * sends the result through fontFromPsf.
 */
#include "frontend/media/psf_font.h"

#include <cerrno>
#include <cstring>

#include "console/cp437.h"

namespace qor {

namespace {

// Does no bounds check: the caller must know that four bytes follow `at`. parsePsf calls it after
// testing for 32 bytes, and its last read starts at 28.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Decodes one UTF-8 sequence at `at`; false on a malformed one.
bool nextUtf8(const std::vector<uint8_t>& b, size_t end, size_t& at, char32_t& out) {
  // `at` moves only on success, so after a failure the caller decides how far to skip. `end` must
  // lie past `at`, as the first byte is read unchecked.
  const uint8_t c = b[at];
  int extra = 0;
  if (c < 0x80) {
    out = c;
  } else if ((c & 0xE0) == 0xC0) {
    out = c & 0x1F;
    extra = 1;
  } else if ((c & 0xF0) == 0xE0) {
    out = c & 0x0F;
    extra = 2;
  } else if ((c & 0xF8) == 0xF0) {
    out = c & 0x07;
    extra = 3;
  } else {
    return false;
  }
  if (at + 1 + static_cast<size_t>(extra) > end) return false;
  for (int i = 1; i <= extra; ++i) {
    const uint8_t d = b[at + static_cast<size_t>(i)];
    if ((d & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    out = out << 6 | (d & 0x3F);
  }
  at += 1 + static_cast<size_t>(extra);
  return true;
}

// File rows are padded on the right to whole bytes. The final shift drops the padding so that the
// leftmost pixel lands in bit width - 1, as Font::pixel expects: a 12-wide row takes 2 bytes and
// is shifted right by 4.
std::vector<uint32_t> glyphRows(const std::vector<uint8_t>& b, size_t at, int width, int height) {
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  std::vector<uint32_t> rows(static_cast<size_t>(height));
  for (size_t y = 0; y < rows.size(); ++y) {
    uint64_t v = 0;
    for (size_t i = 0; i < rowBytes; ++i) v = v << 8 | b[at + y * rowBytes + i];
    rows[y] = static_cast<uint32_t>(v >> (rowBytes * 8 - static_cast<size_t>(width)));
  }
  return rows;
}

}  // namespace

// A bad header or cut-off glyphs fail the parse, while a cut-off Unicode table does not: the
// glyphs and the entries read so far are returned.
std::optional<PsfFile> parsePsf(const std::vector<uint8_t>& b, std::string& error) {
  PsfFile f;
  size_t count = 0, charSize = 0, glyphAt = 0;
  bool hasTable = false, psf2 = false;
  if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
    const uint8_t mode = b[2];
    count = (mode & 1) ? 512 : 256;
    hasTable = (mode & 6) != 0;
    charSize = b[3];
    f.width = 8;
    f.height = b[3];
    glyphAt = 4;
  } else if (b.size() >= 32 && b[0] == 0x72 && b[1] == 0xB5 && b[2] == 0x4A && b[3] == 0x86) {
    psf2 = true;
    const uint32_t headerSize = le32(b, 8), flags = le32(b, 12), length = le32(b, 16),
                   size = le32(b, 20), height = le32(b, 24), width = le32(b, 28);
    // These limits also keep the later arithmetic small: at most 65536 glyphs of 4 * 32 = 128
    // bytes. `size` must match the dimensions, since glyphRows steps by the width and not by
    // `size`; an 8 x 14 glyph needs 14.
    if (width < 1 || width > 32 || height < 1 || height > 32 || length < 1 || length > 65536 ||
        size != (width + 7) / 8 * height || headerSize < 32 || headerSize > b.size()) {
      error = "its PSF2 header is not that of a usable font";
      return std::nullopt;
    }
    count = length;
    hasTable = (flags & 1) != 0;
    charSize = size;
    f.width = static_cast<int>(width);
    f.height = static_cast<int>(height);
    glyphAt = headerSize;
  } else {
    error = "it is not a PSF font";
    return std::nullopt;
  }
  // This matters for PSF1, whose height is a raw byte from 0 to 255; PSF2 heights were limited
  // above.
  if (f.height < 1 || f.height > 32) {
    error = "its glyphs are " + std::to_string(f.height) + " rows high (1..32 can be shown)";
    return std::nullopt;
  }
  if (glyphAt + count * charSize > b.size()) {
    error = "it ends inside its glyphs";
    return std::nullopt;
  }
  for (size_t g = 0; g < count; ++g)
    f.glyphs.push_back(glyphRows(b, glyphAt + g * charSize, f.width, f.height));
  if (!hasTable) return f;

  // The Unicode table: per glyph its code points, then any sequences (which
  // stand for combined characters and are skipped), then a terminator.
  f.unicode.resize(count);
  size_t at = glyphAt + count * charSize;
  for (size_t g = 0; g < count; ++g) {
    bool inSequence = false;
    for (;;) {
      if (psf2) {
        if (at >= b.size()) return f;  // a short table: what it had counts
        const uint8_t c = b[at];
        // FFh and FEh never occur in UTF-8, so they can be tested before decoding.
        if (c == 0xFF) {
          ++at;
          break;
        }
        if (c == 0xFE) {
          inSequence = true;
          ++at;
          continue;
        }
        char32_t u = 0;
        // After a malformed sequence just one byte is skipped, so a terminator right behind it is
        // still seen and the following glyphs keep their own entries.
        if (!nextUtf8(b, b.size(), at, u)) {
          ++at;
          continue;
        }
        if (!inSequence) f.unicode[g].push_back(u);
      } else {
        // PSF1 entries are 16-bit little-endian units, with FFFFh as terminator and FFFEh as the
        // start of a sequence.
        if (at + 2 > b.size()) return f;
        const uint32_t u = b[at] | static_cast<uint32_t>(b[at + 1]) << 8;
        at += 2;
        if (u == 0xFFFF) break;
        if (u == 0xFFFE) {
          inSequence = true;
          continue;
        }
        if (!inSequence) f.unicode[g].push_back(static_cast<char32_t>(u));
      }
    }
  }
  return f;
}

Font fontFromPsf(const PsfFile& file, std::vector<int>* missing) {
  Font font;
  font.width = file.width;
  font.height = file.height;
  const std::vector<uint32_t> blank(static_cast<size_t>(file.height), 0);
  auto glyphOf = [&](char32_t want) -> const std::vector<uint32_t>* {
    // The first glyph in file order wins when several list the same code point.
    for (size_t g = 0; g < file.unicode.size(); ++g)
      for (char32_t u : file.unicode[g])
        if (u == want) return &file.glyphs[g];
    return nullptr;
  };
  for (int code = 0; code < 256; ++code) {
    const std::vector<uint32_t>* glyph = nullptr;
    bool found = true;
    if (!file.unicode.empty()) {
      // Code 0 and the blank share U+0020; 255 is the no-break space,
      // which a font without one draws as its blank.
      glyph = glyphOf(cp437ToUnicode(static_cast<uint8_t>(code)));
      if (glyph == nullptr && code == 255) glyph = glyphOf(U' ');
      found = glyph != nullptr;
    }
    // A code the table lacks still gets the glyph at its position, but `found` stays false, so it
    // is reported as missing and loadFont can replace it.
    if (glyph == nullptr && static_cast<size_t>(code) < file.glyphs.size())
      glyph = &file.glyphs[static_cast<size_t>(code)];
    if (glyph == nullptr) found = false;
    if (!found && missing) missing->push_back(code);
    font.glyphs[static_cast<size_t>(code)] = glyph ? *glyph : blank;
  }
  return font;
}

std::optional<Font> pcFont(PsfFile cp865, const PsfFile& cp850, std::string& error) {
  if (cp865.width != 8 || cp865.height != 14 || cp850.width != 8 || cp850.height != 14 ||
      cp865.glyphs.size() < 256 || cp850.glyphs.size() < 256) {
    error = "the fonts of code pages 865 and 850 are not 256 glyphs of 8 x 14";
    return std::nullopt;
  }
  // Both files are in their code page's order.
  cp865.unicode.clear();
  // The first two sit at other codes in page 850, hence the different indices. With the table
  // cleared, fontFromPsf goes by position, so the replacements come out at exactly these codes.
  cp865.glyphs[0x9B] = cp850.glyphs[0xBD];
  cp865.glyphs[0x9D] = cp850.glyphs[0xBE];
  cp865.glyphs[0xAF] = cp850.glyphs[0xAF];
  return fontFromPsf(cp865);
}

}  // namespace qor
