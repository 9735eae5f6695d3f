/*
 * Converts between PNG files and packed RGB pictures through libpng's simplified interface.
 * Writing encodes into a string first and leaves the disk to writeWholeFile; reading takes the
 * header first, sizes the picture from it and then decodes the pixels.
 */
#include "frontend/media/png_file.h"

#include <png.h>

#include <cstring>

#include "frontend/media/output_file.h"

namespace qor {

bool writePng(const std::string& path, const Image& image, std::string& error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  // Made in memory, then written whole or not at all (output_file.h).
  png_alloc_size_t size = 0;
  // With no buffer this call only works out the size needed; the second one fills it. The row
  // stride of 0 means rows without padding, so image.rgb must hold width x height x 3 bytes.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgb.data(), 0, nullptr)) {
    error = "cannot write " + path + ": " + png.message;
    return false;
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.rgb.data(), 0, nullptr)) {
    error = "cannot write " + path + ": " + png.message;
    return false;
  }
  // The second call sets `size` to the bytes really written, and the string is cut to match.
  bytes.resize(size);
  return writeWholeFile(path, bytes, error);
}

std::optional<Image> readPng(const std::string& path, std::string& error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    error = "cannot read " + path + ": " + png.message;
    return std::nullopt;
  }
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it: 720 x 350 in RGB needs 756000 bytes.
  png.format = PNG_FORMAT_RGB;
  Image img;
  img.width = static_cast<int>(png.width);
  img.height = static_cast<int>(png.height);
  img.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, img.rgb.data(), 0, nullptr)) {
    error = "cannot read " + path + ": " + png.message;
    png_image_free(&png);
    return std::nullopt;
  }
  return img;
}

}  // namespace qor
