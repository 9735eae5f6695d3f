// PNG files in a build without libpng (the web page, whose screenshots the
// page takes from its canvas): none written or read.
#include "frontend/media/png_file.h"

namespace qor {

bool writePng(const std::string& path, const Image&, std::string& error) {
  error = "cannot write " + path + ": this build of qor writes no PNG files";
  return false;
}

std::optional<Image> readPng(const std::string& path, std::string& error) {
  error = "cannot read " + path + ": this build of qor reads no PNG files";
  return std::nullopt;
}

}  // namespace qor
