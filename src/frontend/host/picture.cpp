/*
 * Keeps a pixel image of the console's text page current, redrawing single cells where it can.
 * present() and the setters only store state and mark real changes in dirty_; drawing waits until
 * the host calls update(). That call works out the wanted raster state for the given time with
 * stateAt(), compares it and the page with what was drawn last, and brings the image up to date.
 * nextChange() tells the host when the blink or cursor next needs another update().
 */
#include "frontend/host/picture.h"

#include <algorithm>

#include "frontend/host/notice_line.h"

namespace qor {

void Picture::present(const TextScreen& screen, const DisplayState& display) {
  // Needs no dirty_ of its own: if the shake left another register value in shown_, update() sees
  // the difference and redraws.
  shake_.on = false;
  if (!havePage_ || screen.visible() != page_ || !(display == display_)) dirty_ = true;
  page_ = screen.visible();
  display_ = display;
  havePage_ = true;
}

void Picture::endShake() {
  if (!shake_.on) return;
  shake_.on = false;
  dirty_ = true;
}

void Picture::setNotice(const std::string& text) {
  if (notice_ == text) return;
  notice_ = text;
  dirty_ = true;
}

void Picture::setCursorFrame(bool on) {
  if (cursorFrame_ == on) return;
  cursorFrame_ = on;
  dirty_ = true;
}

void Picture::setBoardEdge(bool on) {
  if (boardEdge_ == on) return;
  boardEdge_ = on;
  dirty_ = true;
}

RasterState Picture::stateAt(double t) const {
  RasterState s;
  s.blinkHidden = anyBlink_ && blinkHiddenAt(t);
  s.cursorShown = display_.cursorVisible && (cursorFrame_ || cursorLitAt(t));
  s.cursorFrame = cursorFrame_;
  s.boardEdge = boardEdge_;
  s.cursorFramePhase = cursorFrame_ && cursorLitAt(t);
  s.cursorRow = display_.cursorRow;
  // A column past the right edge is held at the last one, which also keeps the cell index in
  // update() in range.
  s.cursorCol = std::min(display_.cursorCol, kCols);
  s.crt = static_cast<uint8_t>(shake_.on ? shake_.value : display_.crtPresetRowScan);
  return s;
}

double Picture::nextChange(double t) const {
  double at = std::numeric_limits<double>::infinity();
  if (anyBlink_) at = std::min(at, nextBlinkChange(t) + 1e-4);
  if (display_.cursorVisible) at = std::min(at, nextCursorChange(t) + 1e-4);
  return at;
}

Picture::Change Picture::update(double t, bool all) {
  Change c;
  if (!havePage_) return c;
  if (dirty_) {
    // Counted before stateAt() below, which reads anyBlink_.
    anyBlink_ = false;
    for (const auto& row : page_)
      for (const Cell& cell : row) anyBlink_ = anyBlink_ || (cell.attr & 0x80);
  }
  const RasterState want = stateAt(t);
  if (!dirty_ && !all && want == shown_) return c;
  c.newPage = dirty_;
  dirty_ = false;
  // A copy, so the notice never gets into page_ and vanishes once its text is cleared.
  Page page = page_;
  if (!notice_.empty()) overlayNotice(page, notice_);
  // Everything when asked or when the picture moves (the shake), else the
  // cells that differ from what is shown.
  c.full = all || image_.rgb.empty() || want.crt != 0 || shown_.crt != 0;
  if (c.full) {
    rasterise(page, font_, want, image_);
    drawnPage_ = page;
    shown_ = want;
    c.any = true;
    return c;
  }
  // A blink turn alters no character or attribute, so comparing cells alone would miss it.
  const bool blinkTurned = want.blinkHidden != shown_.blinkHidden;
  for (int r = 0; r < kRows; ++r)
    for (int col = 0; col < kCols; ++col) {
      const Cell now = page[static_cast<size_t>(r)][static_cast<size_t>(col)];
      const Cell was = drawnPage_[static_cast<size_t>(r)][static_cast<size_t>(col)];
      c.cells[static_cast<size_t>(r)][static_cast<size_t>(col)] =
          now != was || (blinkTurned && ((now.attr | was.attr) & 0x80));
    }
  if (want.cursorShown != shown_.cursorShown || want.cursorRow != shown_.cursorRow ||
      want.cursorCol != shown_.cursorCol || want.cursorFrame != shown_.cursorFrame ||
      want.cursorFramePhase != shown_.cursorFramePhase) {
    // The old position is redrawn to remove the cursor, the new one to draw it; both count from 1.
    c.cells[static_cast<size_t>(shown_.cursorRow - 1)][static_cast<size_t>(shown_.cursorCol - 1)] =
        true;
    c.cells[static_cast<size_t>(want.cursorRow - 1)][static_cast<size_t>(want.cursorCol - 1)] =
        true;
  }
  // The board's edge on or off: its last column and row again.
  if (want.boardEdge != shown_.boardEdge) {
    for (int r = 0; r < kBoardEdgeRow; ++r)
      c.cells[static_cast<size_t>(r)][kBoardEdgeCol - 1] = true;
    for (int col = 0; col < kBoardEdgeCol; ++col)
      c.cells[kBoardEdgeRow - 1][static_cast<size_t>(col)] = true;
  }
  // Starts inside out so the first changed cell sets all four bounds: cells (3,10) and (5,2) give
  // rows 3 to 5, columns 2 to 10. With none, row1 stays -1.
  c.row0 = kRows;
  c.col0 = kCols;
  c.row1 = c.col1 = -1;
  for (int r = 0; r < kRows; ++r)
    for (int col = 0; col < kCols; ++col)
      if (c.cells[static_cast<size_t>(r)][static_cast<size_t>(col)]) {
        rasteriseCell(page, font_, want, image_, r + 1, col + 1);
        c.row0 = std::min(c.row0, r);
        c.row1 = std::max(c.row1, r);
        c.col0 = std::min(c.col0, col);
        c.col1 = std::max(c.col1, col);
      }
  c.any = c.row1 >= 0;
  if (c.any) drawnPage_ = page;
  shown_ = want;
  return c;
}

}  // namespace qor
