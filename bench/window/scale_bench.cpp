// The sharp scaler's bench: a full-window change, the whole picture of the
// 350-line text mode (720 x 350) drawn into a window of the given size
// (letterboxed at 4:3, as the window host shows it), and prints the median
// and the quickest of N draws.
// Usage: bench_scale [--screen=WxH] [--draws=N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/media/sharp_scale.h"

int main(int argc, char** argv) {
  int screenW = 3840, screenH = 2160, draws = 50;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--screen=", 0) == 0 &&
        std::sscanf(a.c_str() + 9, "%dx%d", &screenW, &screenH) == 2)
      continue;
    if (a.rfind("--draws=", 0) == 0) {
      draws = std::max(1, std::atoi(a.c_str() + 8));
      continue;
    }
    std::fprintf(stderr, "usage: bench_scale [--screen=WxH] [--draws=N]\n");
    return 2;
  }
  qor::Image src;
  src.width = 720;
  src.height = 350;
  uint32_t seed = 1;
  for (int i = 0; i < src.width * src.height * 3; ++i) {
    seed = seed * 1103515245u + 12345u;
    src.rgb.push_back(static_cast<uint8_t>(seed >> 16));
  }
  // The 4:3 picture as large as fits, each axis nearest to its whole
  // multiple, then linear.
  const int h = std::min(screenH, screenW * 3 / 4), w = h * 4 / 3;
  const qor::SharpScaler s(src.width, src.height, w, h, std::max(1, w / src.width),
                           std::max(1, h / src.height));
  std::vector<uint32_t> out(static_cast<size_t>(screenW) * static_cast<size_t>(screenH));
  std::vector<double> ms;
  for (int i = 0; i < draws; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    s.draw(src, 0, 0, w, h, out.data(), screenW, 16, 8, 0);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf(
      "QOR sharp scaler: 720 x 350 to %d x %d in a %d x %d window: median %.2f ms, quickest "
      "%.2f ms (%d draws)   goal < 5 ms: %s\n",
      w, h, screenW, screenH, ms[ms.size() / 2], ms.front(), draws,
      ms[ms.size() / 2] < 5.0 ? "ok" : "OVER");
  return 0;
}
