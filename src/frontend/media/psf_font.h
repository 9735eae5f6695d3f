#pragma once
// Console fonts in the PSF1 and PSF2 formats of the Linux console (gzip or
// not), arranged as the 256 glyphs of code page 437.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qor {

struct Font {
  int width = 8;    // pixels, 1..32
  int height = 14;  // pixels, 1..32
  // The rows of each glyph, top first; bit (width - 1 - x) is pixel x.
  std::array<std::vector<uint32_t>, 256> glyphs;

  bool pixel(int code, int x, int y) const {
    return (glyphs[static_cast<size_t>(code)][static_cast<size_t>(y)] >> (width - 1 - x)) & 1u;
  }
};

// A font file as it stands: its glyphs in file order and, where the file
// has a Unicode table, the single code point of each glyph's entries.
struct PsfFile {
  int width = 0, height = 0;
  std::vector<std::vector<uint32_t>> glyphs;
  std::vector<std::vector<char32_t>> unicode;  // empty without a table
};

// Reads a PSF1 or PSF2 file, gzip-compressed or plain (psf_read.cpp, through
// zlib; the web page's, psf_read_plain.cpp, plain only: the page unpacks its
// fonts). Nothing with `error` set (one line naming the file) when it cannot
// be read or is no such font.
std::optional<PsfFile> readPsf(const std::string& path, std::string& error);
// No console font comes near this; a larger file is not one.
inline constexpr size_t kMaxFontBytes = 4u << 20;
// The same from the bytes of a file (already uncompressed).
std::optional<PsfFile> parsePsf(const std::vector<uint8_t>& bytes, std::string& error);

// The 256 CP437 glyphs of a font file: through its Unicode table where it
// has one (a code point it lacks takes the glyph at the code's place), else
// in file order. `missing`, when given, gets the codes the file has no
// glyph for (by its table, or past its last glyph); a file without U+00A0
// draws 255 as its blank.
Font fontFromPsf(const PsfFile& file, std::vector<int>* missing = nullptr);

// Where Debian's console-data package puts its fonts.
inline constexpr const char* kConsoleFontDir = "/usr/share/consolefonts";
// Where the game's own copy of the two fonts is: beside the program, else
// as installed with it, else kConsoleFontDir.
std::string defaultFontFolder();

// The PC's 8 x 14 font: code page 865's glyphs, with the three where 865
// differs from 437 taken from code page 850 (9Bh the cent sign, 9Dh the yen
// sign, AFh the right guillemet).
std::optional<Font> loadDefaultFont(const std::string& dir, std::string& error);
// The same from the two fonts as read: code page 865's and 850's, each
// 256 glyphs of 8 x 14 in its code page's order.
std::optional<Font> pcFont(PsfFile cp865, const PsfFile& cp850, std::string& error);
// `--font=FILE`, or the default when `path` is empty. The characters a
// font file lacks are drawn from the default font (scaled to the file's
// size), and `note`, when given, says which they are (empty when none).
std::optional<Font> loadFont(const std::string& path, std::string& error,
                             std::string* note = nullptr);

}  // namespace qor
