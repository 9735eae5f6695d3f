#include "frontend/media/film.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qor {

void PictureLog::present(const TextScreen& screen, const DisplayState& display) {
  const Page& page = screen.visible();
  if (!any_ || last_.page != page || !(last_.display == display)) {
    last_ = {inner_.now(), page, display};
    any_ = true;
    shown_(last_);
  }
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

// The next moment after `t` that a picture changes by itself: the blink's
// phase, the cursor's.
double nextChange(const ShownPicture& p, double t) {
  double next = std::numeric_limits<double>::infinity();
  if (anyBlink(p.page)) next = std::min(next, nextBlinkChange(t));
  if (p.display.cursorVisible) next = std::min(next, nextCursorChange(t));
  return next;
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

// The pending frame, with the newest picture, if it shows anything new.
void Film::emit() {
  const double x = pendingCentis_ / 100.0;
  const FilmFrame f{pendingCentis_, id_, rasterStateAt(current_.page, current_.display, x)};
  pending_ = false;
  if (anyFrame_ && last_.picture == f.picture && last_.state == f.state) return;
  last_ = f;
  anyFrame_ = true;
  frame_(f, current_);
}

// A frame for the first change after the last frame's moment, when it
// comes before `limit` (or at it, `inclusive`).
void Film::scheduleAfter(double t, double limit, bool inclusive) {
  const double next = nextChange(current_, t);
  if (inclusive ? !(next <= limit) : !(next < limit)) return;
  pendingCentis_ = std::max(centisAtOrAfter(next), last_.centis + minGap_);
  pending_ = true;
}

void Film::add(const ShownPicture& picture) {
  // The frames that come before this picture, with the one before it.
  while (pending_ && pendingCentis_ / 100.0 < picture.at) {
    const double x = pendingCentis_ / 100.0;
    emit();
    scheduleAfter(x, picture.at, false);
  }
  current_ = picture;
  ++id_;
  // A frame already due at or after this moment shows this picture.
  if (!pending_) {
    pendingCentis_ = std::max(centisAtOrAfter(picture.at), anyFrame_ ? last_.centis + minGap_ : 0);
    pending_ = true;
  }
}

int Film::finish(double end) {
  while (pending_) {
    const double x = pendingCentis_ / 100.0;
    emit();
    scheduleAfter(x, end, true);
  }
  return std::max(centisAtOrAfter(end), (anyFrame_ ? last_.centis : 0) + minGap_);
}

std::vector<FilmFrame> filmFrames(const std::vector<ShownPicture>& pictures, double end,
                                  int minGap) {
  std::vector<FilmFrame> frames;
  Film film([&frames](const FilmFrame& f, const ShownPicture&) { frames.push_back(f); }, minGap);
  for (const ShownPicture& p : pictures) film.add(p);
  film.finish(end);
  return frames;
}

}  // namespace qor
