#pragma once
// PNG files of pictures (libpng): screenshots, screen dumps, the icon.
#include <optional>
#include <string>

#include "frontend/media/raster.h"

namespace qor {

// False with `error` set (one line) when the file cannot be written.
bool writePng(const std::string& path, const Image& image, std::string& error);
// An 8-bit RGB or RGBA PNG (alpha dropped); nothing with `error` set.
std::optional<Image> readPng(const std::string& path, std::string& error);

}  // namespace qor
