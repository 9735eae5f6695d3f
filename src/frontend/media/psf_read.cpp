// The font files, read through zlib: gzip-compressed or plain.
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "frontend/media/input_file.h"
#include "frontend/media/psf_font.h"

namespace qor {

std::optional<PsfFile> readPsf(const std::string& path, std::string& error) {
  // zlib reads a plain file as it is and a gzip file uncompressed.
  // A FIFO or a device is refused before zlib reads it.
  const int fd = openRegularFile(path, "the font", error);
  if (fd < 0) return std::nullopt;
  gzFile in = gzdopen(fd, "rb");
  if (in == nullptr) {
    error = "cannot read the font " + path + ": " + std::strerror(errno);
    ::close(fd);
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

}  // namespace qor
