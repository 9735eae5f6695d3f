// The font files, read through zlib: gzip-compressed or plain.
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "frontend/media/psf_font.h"

namespace qor {

namespace {

// No console font comes near this; a larger file is not one.
constexpr size_t kMaxFontBytes = 4u << 20;

}  // namespace

std::optional<PsfFile> readPsf(const std::string& path, std::string& error) {
  // zlib reads a plain file as it is and a gzip file uncompressed.
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) {
    error = "cannot read the font " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[16384];
  int n = 0;
  while ((n = gzread(in, buf, sizeof buf)) > 0) {
    bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() > kMaxFontBytes) break;
  }
  int zerr = Z_OK;
  const char* why = n < 0 ? gzerror(in, &zerr) : nullptr;
  const std::string whyText = why ? why : "";
  gzclose(in);
  if (n < 0) {
    error = "cannot read the font " + path + ": " + whyText;
    return std::nullopt;
  }
  if (bytes.size() > kMaxFontBytes) {
    error = "the font " + path + " is too large to be a console font";
    return std::nullopt;
  }
  std::string why2;
  auto f = parsePsf(bytes, why2);
  if (!f) error = "cannot use the font " + path + ": " + why2;
  return f;
}

std::optional<Font> loadDefaultFont(const std::string& dir, std::string& error) {
  const std::string main = dir + "/cp865-8x14.psf.gz", extra = dir + "/cp850-8x14.psf.gz";
  auto a = readPsf(main, error);
  auto b = a ? readPsf(extra, error) : std::nullopt;
  if (!a || !b) {
    error += " (the font comes with Debian's console-data package: apt-get install console-data)";
    return std::nullopt;
  }
  auto font = pcFont(std::move(*a), *b, error);
  if (!font) error = "the fonts " + main + " and " + extra + " are not 256 glyphs of 8 x 14";
  return font;
}

std::optional<Font> loadFont(const std::string& path, std::string& error) {
  if (path.empty()) return loadDefaultFont(kConsoleFontDir, error);
  auto f = readPsf(path, error);
  if (!f) return std::nullopt;
  return fontFromPsf(*f);
}

}  // namespace qor
