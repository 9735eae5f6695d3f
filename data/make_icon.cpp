// Writes the program's icon, drawn by the window's rasteriser from the PC
// font's face glyph: make_icon OUT.png [FONT]
#include <cstdio>
#include <string>

#include "frontend/png_file.h"
#include "frontend/psf_font.h"
#include "frontend/raster.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: qor-make-icon OUT.png [FONT]\n");
    return 2;
  }
  std::string error;
  const auto font = qor::loadFont(argc == 3 ? argv[2] : "", error);
  if (!font || !qor::writePng(argv[1], qor::makeIcon(*font), error)) {
    std::fprintf(stderr, "qor-make-icon: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
