// Any bytes as a console font: refused with a reason, or read and drawn
// (every code, blink, the cursor, a shake) without failing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frontend/media/psf_font.h"
#include "frontend/media/raster.h"

using namespace qor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  std::string error;
  const auto file = parsePsf(bytes, error);
  if (!file) {
    if (error.empty()) {
      std::fprintf(stderr, "fuzz check failed: a refused font has a reason\n");
      std::abort();
    }
    return 0;
  }
  const Font font = fontFromPsf(*file);
  Page page{};
  for (int i = 0; i < kRows * kCols; ++i)
    page[static_cast<size_t>(i / kCols)][static_cast<size_t>(i % kCols)] =
        Cell{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7)};
  RasterState state;
  state.blinkHidden = size % 2 == 1;
  state.cursorShown = true;
  state.cursorRow = 25;
  state.cursorCol = 80;
  // The whole picture now and then (it is slow under the sanitizers), else
  // every code once, cell by cell.
  Image img;
  if (size % 16 == 0) {
    state.crt = static_cast<uint8_t>(size >> 4);
    rasterise(page, font, state, img);
  } else {
    for (int i = 0; i < 256; ++i)
      rasteriseCell(page, font, state, img, i / kCols + 1, i % kCols + 1);
    rasteriseCell(page, font, state, img, 25, 80);
  }
  if (img.width != pictureWidth(font) || img.height != pictureHeight(font)) std::abort();
  (void)makeIcon(font);
  return 0;
}
