#pragma once
// A run as a film: every picture the game presented with its time, and the
// frames that show them as the window would, blink and cursor included.
#include <cstddef>
#include <vector>

#include "console/host.h"
#include "frontend/media/raster.h"

namespace qor {

struct ShownPicture {
  double at = 0;  // seconds on the host's clock
  Page page{};
  DisplayState display{};
};

// Hands everything on to the host below and keeps each picture presented
// with the time it was presented at (only when it differs from the one
// before; of several at one moment, the last).
class PictureLog : public HostLayer {
 public:
  explicit PictureLog(Host& inner) : HostLayer(inner) {}
  void present(const TextScreen& screen, const DisplayState& display) override;
  const std::vector<ShownPicture>& pictures() const { return pictures_; }

 private:
  std::vector<ShownPicture> pictures_;
};

// How the window draws a picture at time `t`: the blinking cells in the
// blink's phase, the cursor lit or not, the preset row scan.
RasterState rasterStateAt(const Page& page, const DisplayState& display, double t);

// A frame of the film: from `centis` hundredths of a second on, picture
// number `picture` (none before the first: the blank screen) drawn in
// `state`.
struct FilmFrame {
  int centis = 0;
  std::ptrdiff_t picture = -1;
  RasterState state;
};

// The frames of a film of `pictures` from time 0 to `end` seconds: each
// shows the picture as it was at its own moment, a whole hundredth of a
// second, at least `minGap` hundredths after the frame before (players of
// animated pictures slow shorter frames down), and only where the picture
// changed. The first frame is at 0.
std::vector<FilmFrame> filmFrames(const std::vector<ShownPicture>& pictures, double end,
                                  int minGap = 2);

// The hundredths of a second at which a film of `frames` ending at `end`
// seconds stops (the last frame shown at least `minGap` of them).
int filmEnd(const std::vector<FilmFrame>& frames, double end, int minGap = 2);

}  // namespace qor
