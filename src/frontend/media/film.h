#pragma once
// A run as a film: every picture the game presents with its time, made
// into the frames that show them as the window would, blink and cursor
// included, as the pictures come (a long run keeps one picture, not all).
#include <cstdint>
#include <functional>
#include <vector>

#include "console/host.h"
#include "frontend/media/raster.h"

namespace qor {

struct ShownPicture {
  double at = 0;  // seconds on the host's clock
  Page page{};
  DisplayState display{};
};

// Hands everything on to the host below and gives `shown` each picture
// presented, with its time, when it differs from the one before.
class PictureLog : public HostLayer {
 public:
  PictureLog(Host& inner, std::function<void(const ShownPicture&)> shown)
      : HostLayer(inner), shown_(std::move(shown)) {}
  void present(const TextScreen& screen, const DisplayState& display) override;

 private:
  std::function<void(const ShownPicture&)> shown_;
  ShownPicture last_;
  bool any_ = false;
};

// How the window draws a picture at time `t`: the blinking cells in the
// blink's phase, the cursor lit or not, the preset row scan.
RasterState rasterStateAt(const Page& page, const DisplayState& display, double t);

// A frame of the film: from `centis` hundredths of a second on, picture
// number `picture` (counted from 0 as they were given; -1 before the
// first: the blank screen) drawn in `state`.
struct FilmFrame {
  int centis = 0;
  int64_t picture = -1;
  RasterState state;
};

// The frames of a film from time 0: each shows the picture as it was at its
// own moment, a whole hundredth of a second, at least `minGap` hundredths
// after the frame before (players of animated pictures slow shorter frames
// down), and only where the picture changed. The first frame is at 0.
// Pictures are given in the order of their times; each frame goes to
// `frame` with its picture as soon as no later picture can change it.
class Film {
 public:
  using FrameSink = std::function<void(const FilmFrame&, const ShownPicture&)>;
  explicit Film(FrameSink frame, int minGap = 2) : frame_(std::move(frame)), minGap_(minGap) {}
  void add(const ShownPicture& picture);
  // The film ends at `end` seconds: the frames left, and the hundredth at
  // which it stops (the last frame shown at least `minGap` of them).
  int finish(double end);

 private:
  void emit();
  void scheduleAfter(double t, double limit, bool inclusive);

  FrameSink frame_;
  int minGap_;
  ShownPicture current_{};
  int64_t id_ = -1;
  bool pending_ = true;  // a frame due at pendingCentis_ with the newest picture by then
  int pendingCentis_ = 0;
  bool anyFrame_ = false;
  FilmFrame last_;
};

// The frames of a film of `pictures` (in order) ending at `end` seconds.
std::vector<FilmFrame> filmFrames(const std::vector<ShownPicture>& pictures, double end,
                                  int minGap = 2);

}  // namespace qor
