#include "frontend/media/film.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qor {

void PictureLog::present(const TextScreen& screen, const DisplayState& display) {
  const double t = inner_.now();
  const Page& page = screen.visible();
  if (!pictures_.empty() && pictures_.back().at == t) pictures_.pop_back();
  if (pictures_.empty() || pictures_.back().page != page || !(pictures_.back().display == display))
    pictures_.push_back({t, page, display});
  inner_.present(screen, display);
}

namespace {

bool anyBlink(const Page& page) {
  for (const auto& row : page)
    for (const Cell& c : row)
      if (c.attr & 0x80) return true;
  return false;
}

// The first whole hundredth of a second at or after `t`.
int centisAtOrAfter(double t) {
  int c = static_cast<int>(std::ceil(t * 100.0));
  if (c / 100.0 < t) ++c;
  return c;
}

}  // namespace

RasterState rasterStateAt(const Page& page, const DisplayState& display, double t) {
  RasterState s;
  s.blinkHidden = anyBlink(page) && blinkHiddenAt(t);
  s.cursorShown = display.cursorVisible && cursorLitAt(t);
  s.cursorRow = std::clamp(display.cursorRow, 1, kRows);
  s.cursorCol = std::clamp(display.cursorCol, 1, kCols);
  s.crt = display.crtPresetRowScan;
  return s;
}

std::vector<FilmFrame> filmFrames(const std::vector<ShownPicture>& pictures, double end,
                                  int minGap) {
  static const ShownPicture kBlank{};
  std::vector<FilmFrame> frames;
  std::ptrdiff_t p = -1;  // the picture shown at time x
  const auto count = static_cast<std::ptrdiff_t>(pictures.size());
  auto pictureAt = [&](std::ptrdiff_t i) -> const ShownPicture& {
    return i < 0 ? kBlank : pictures[static_cast<size_t>(i)];
  };
  double x = 0;
  int c = 0;
  for (;;) {
    while (p + 1 < count && pictures[static_cast<size_t>(p + 1)].at <= x) ++p;
    const ShownPicture& shown = pictureAt(p);
    const RasterState state = rasterStateAt(shown.page, shown.display, x);
    if (frames.empty() || frames.back().picture != p || !(frames.back().state == state))
      frames.push_back({c, p, state});
    // The next moment the picture may change: a new picture, the blink,
    // the cursor's phase.
    double next = std::numeric_limits<double>::infinity();
    if (p + 1 < count) next = pictures[static_cast<size_t>(p + 1)].at;
    if (anyBlink(shown.page)) next = std::min(next, nextBlinkChange(x));
    if (shown.display.cursorVisible) next = std::min(next, nextCursorChange(x));
    if (!(next <= end)) break;
    c = std::max(centisAtOrAfter(next), frames.back().centis + minGap);
    x = c / 100.0;
  }
  return frames;
}

int filmEnd(const std::vector<FilmFrame>& frames, double end, int minGap) {
  const int last = frames.empty() ? 0 : frames.back().centis;
  return std::max(centisAtOrAfter(end), last + minGap);
}

}  // namespace qor
