#pragma once
// The PC's picture for every host that shows pixels (the window, the web
// page): the page and display state the console presented, the blink and
// the cursor by the clock, the shake the game makes through the CRT
// register, and the cells that changed since the picture was last drawn.
// It keeps the picture drawn at the PC's size (720 x 350 with the 8 x 14
// font); a host scales what changed onto its surface.
#include <array>
#include <limits>
#include <string>

#include "console/text_screen.h"
#include "frontend/host/crt_shake.h"
#include "frontend/media/psf_font.h"
#include "frontend/media/raster.h"

namespace qor {

class Picture {
 public:
  explicit Picture(Font font) : font_(std::move(font)) {}

  const Font& font() const { return font_; }
  // The picture as drawn last (empty before the first update that drew).
  const Image& image() const { return image_; }
  // Whether the console has presented a page yet, and the last one.
  bool havePage() const { return havePage_; }
  const Page& page() const { return page_; }
  const DisplayState& display() const { return display_; }

  // The console's page and display state (Host::present); a shake that was
  // running has ended.
  void present(const TextScreen& screen, const DisplayState& display);
  // The game went on (it asked for keys or waited): a shake that was
  // running has ended, and the picture returns to the display's state.
  void endShake();
  // A write to a CRT register (Host::crtWrite); `clock` gives the host's
  // monotonic seconds. True when a frame of the shake is due now (its pace
  // already waited out): the host updates and shows the picture.
  template <class Clock>
  bool crtWrite(int reg, int value, Clock&& clock) {
    return reg == 8 && shake_.write(value, clock);
  }
  // A tool's cursor (the editor's frame round the cell) instead of the
  // game's underline.
  void setCursorFrame(bool on);
  // The board's edge drawn (RasterState::boardEdge): the editor's board.
  void setBoardEdge(bool on);
  // A notice laid over the right end of the top line (the window's in full
  // screen, where its title is not seen); empty: none.
  void setNotice(const std::string& text);
  // Everything drawn again at the next update (the surface was lost).
  void redrawAll() { dirty_ = true; }

  // What an update changed.
  struct Change {
    bool any = false;      // something is to be shown
    bool full = false;     // every cell (the picture moved, or was drawn anew)
    bool newPage = false;  // the console presented something new (not the clock)
    std::array<std::array<bool, kCols>, kRows> cells{};  // [row][col] from 0, when not full
    // The rectangle of the changed cells, from 0, inclusive (when any).
    int row0 = 0, col0 = 0, row1 = kRows - 1, col1 = kCols - 1;
  };
  // Draws into image() what changed by `seconds` on the host's clock: the
  // page, the blink, the cursor, the shake. `all`: every cell, whatever
  // changed (the host's surface is new).
  Change update(double seconds, bool all = false);
  // When the picture changes by itself next after `seconds` (a blink or
  // the cursor), a moment after the change; infinity when it does not.
  double nextChange(double seconds) const;

 private:
  RasterState stateAt(double seconds) const;

  Font font_;
  bool havePage_ = false;
  bool dirty_ = true;  // the page or the display state changed
  bool anyBlink_ = false;
  bool cursorFrame_ = false;
  bool boardEdge_ = false;
  Page page_{};
  std::string notice_;
  Page drawnPage_{};  // what the picture shows (the page and the notice)
  DisplayState display_{};
  RasterState shown_{};
  Image image_;
  CrtShake shake_;
};

}  // namespace qor
