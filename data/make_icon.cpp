// Writes the program's icon, drawn by the window's rasteriser from the PC
// font's face glyph:      qor-make-icon [--size=N] OUT.png [FONT]
// (N x N pixels, 64 by default) or, to look at a font, its 256 glyphs in a
// sheet of 16 x 16 cells:  qor-make-icon --glyph-sheet OUT.png [FONT]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/media/png_file.h"
#include "frontend/media/psf_font.h"
#include "frontend/media/raster.h"

int main(int argc, char** argv) {
  int first = 1, size = 64;
  const bool sheet = argc > 1 && std::strcmp(argv[1], "--glyph-sheet") == 0;
  if (sheet) {
    first = 2;
  } else if (argc > 1 && std::strncmp(argv[1], "--size=", 7) == 0) {
    size = std::atoi(argv[1] + 7);
    first = 2;
  }
  if (argc < first + 1 || argc > first + 2 || size < 16 || size > 1024) {
    std::fprintf(stderr, "usage: qor-make-icon [--size=N | --glyph-sheet] OUT.png [FONT]\n");
    return 2;
  }
  std::string error;
  const auto font = qor::loadFont(argc == first + 2 ? argv[first + 1] : "", error);
  if (!font ||
      !qor::writePng(argv[first], sheet ? qor::glyphSheet(*font, 3) : qor::makeIcon(*font, size),
                     error)) {
    std::fprintf(stderr, "qor-make-icon: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
