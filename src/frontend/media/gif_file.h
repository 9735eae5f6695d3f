#pragma once
// Animated GIF files of the PC's pictures (giflib): one palette, the
// sixteen VGA colours, so every frame is the picture to the pixel; each
// frame holds only the rectangle that changed since the one before.
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/media/raster.h"

struct GifFileType;

namespace qor {

class GifWriter {
 public:
  GifWriter(int width, int height);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;
  // The picture shown from `centis` hundredths of a second on (after the
  // frame before; a picture like the one shown only lengthens it). Every
  // pixel must be a colour of the VGA palette.
  void frame(const Image& image, int centis);
  // Ends the last frame at `centis` and writes the file whole (nothing is
  // left of a file that could not be written). False with `error` set.
  bool finish(int centis, const std::string& path, std::string& error);
  // The frames given so far that changed the picture.
  int frames() const { return frames_; }

 private:
  bool start();
  void flush(int endCentis);

  int width_, height_;
  std::vector<uint8_t> shown_;    // the picture as the frames so far leave it
  std::vector<uint8_t> pending_;  // the frame waiting for its length
  int pendingCentis_ = -1;
  int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;  // its rectangle, ends exclusive
  int frames_ = 0;
  GifFileType* gif_ = nullptr;  // the encoder, from the first frame written
  std::string bytes_;           // the file so far
  std::string failure_;
};

// The colour of the VGA palette nearest to 0xRRGGBB (its index).
int vgaIndex(uint32_t rgb);

}  // namespace qor
