// The console fonts: the PC's pair of console-data, any PSF font with the
// glyphs it lacks drawn from them.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "console/cp437.h"
#include "frontend/media/input_file.h"
#include "frontend/media/psf_font.h"

namespace qor {

std::string defaultFontFolder() {
  // Beside the program (the build tree), else ../share/games/qor/fonts from
  // it (as installed), else console-data's own.
  std::error_code ec;
  // Where the link cannot be read, `ec` is set and the search ends at kConsoleFontDir.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path here = exe.parent_path();
    // The first folder holding the cp865 file wins. The cp850 file is not looked for here, so a
    // folder without it is still chosen and loadDefaultFont then fails.
    for (const auto& dir : {here / "fonts", here / ".." / "share" / "games" / "qor" / "fonts"})
      if (std::filesystem::is_regular_file(dir / "cp865-8x14.psf.gz", ec))
        return std::filesystem::weakly_canonical(dir, ec).string();
  }
  return kConsoleFontDir;
}

std::optional<Font> loadDefaultFont(const std::string& dir, std::string& error) {
  const std::string main = dir + "/cp865-8x14.psf.gz", extra = dir + "/cp850-8x14.psf.gz";
  // The second file is read only when the first succeeded, so `error` tells of the first failure.
  auto a = readPsf(main, error);
  auto b = a ? readPsf(extra, error) : std::nullopt;
  if (!a || !b) {
    // Appended, not assigned: readPsf has already put the failing file's name and the reason in
    // `error`.
    error +=
        " (the game carries the font; built from source it comes from Debian's console-data "
        "package: apt-get install console-data)";
    return std::nullopt;
  }
  auto font = pcFont(std::move(*a), *b, error);
  if (!font) error = "the fonts " + main + " and " + extra + " are not 256 glyphs of 8 x 14";
  return font;
}

namespace {

// A glyph of `from` at the size of `to`, nearest pixel.
std::vector<uint32_t> scaledGlyph(const Font& from, int code, int width, int height) {
  // Each target pixel takes the source pixel at its scaled-down position, rounded down: from 14
  // rows to 16, row 15 reads 15 * 14 / 16 = 13. Bits are set in the layout Font::pixel reads,
  // leftmost pixel highest.
  std::vector<uint32_t> rows(static_cast<size_t>(height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (from.pixel(code, x * from.width / width, y * from.height / height))
        rows[static_cast<size_t>(y)] |= 1u << (width - 1 - x);
  return rows;
}

}  // namespace

std::optional<Font> loadFont(const std::string& path, std::string& error, std::string* note) {
  if (note) note->clear();
  if (path.empty()) return loadDefaultFont(defaultFontFolder(), error);
  auto f = readPsf(path, error);
  if (!f) return std::nullopt;
  std::vector<int> missing;
  Font font = fontFromPsf(*f, &missing);
  if (missing.empty()) return font;
  // Failing to load the built-in font is no failure of this call: the font keeps what fontFromPsf
  // put at the missing codes, and only the note's ending differs.
  std::string ignored;
  const auto builtIn = loadDefaultFont(defaultFontFolder(), ignored);
  if (builtIn)
    for (int code : missing)
      font.glyphs[static_cast<size_t>(code)] = scaledGlyph(*builtIn, code, font.width, font.height);
  if (note) {
    std::string list;
    // At most 24 characters are listed, to keep the note short; with 30 missing it ends in "and 6
    // more". A code is at most FFh, so "FFh " and its terminator fit in `hex`.
    for (size_t i = 0; i < missing.size() && i < 24; ++i) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02Xh ", missing[i]);
      list += (i ? ", " : "") + std::string(hex) + cp437ToUtf8(static_cast<uint8_t>(missing[i]));
    }
    if (missing.size() > 24) list += " and " + std::to_string(missing.size() - 24) + " more";
    *note = "the font " + path + " has no glyph for " + std::to_string(missing.size()) +
            " of the 256 characters (" + list + "): " +
            (builtIn ? "they are drawn from the built-in font"
                     : "without the built-in font (console-data) they take the glyphs at "
                       "their places");
  }
  return font;
}

}  // namespace qor
