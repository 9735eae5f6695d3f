// The font files of a build without zlib (the web page, whose fonts the page
// unpacks before the program starts): plain ones only.
#include "frontend/media/input_file.h"
#include "frontend/media/psf_font.h"

namespace qor {

std::optional<PsfFile> readPsf(const std::string& path, std::string& error) {
  std::string bytes;
  if (!readRegularFile(path, kMaxFontBytes, "the font", bytes, error)) return std::nullopt;
  std::string why;
  auto f = parsePsf(std::vector<uint8_t>(bytes.begin(), bytes.end()), why);
  if (!f) error = "cannot use the font " + path + ": " + why;
  return f;
}

}  // namespace qor
