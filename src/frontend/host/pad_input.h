#pragma once
// A gamepad's buttons and left stick as PC key texts, by the table of
// pad_map.h: the keys of a press, the repeats of a held direction, and the
// question's "yes" and "no" while one is open. No device here: a host
// hands in what its pad did and when.
#include <optional>
#include <string>
#include <vector>

#include "console/host.h"
#include "frontend/host/pad_map.h"

namespace qor {

class PadInput {
 public:
  void setPrompt(const PromptKeys& prompt) { prompt_ = prompt; }
  // A button went down or up at time `t` (seconds); the keys it types now
  // are appended to `out`.
  void button(PadButton b, bool down, double t, std::vector<std::string>& out);
  // The left stick's position (-32768..32767 each, y down) at time `t`.
  void stick(int x, int y, double t, std::vector<std::string>& out);
  // The repeats of held directions due by `t`.
  void tick(double t, std::vector<std::string>& out);
  // When the next repeat is due (nothing held: none).
  std::optional<double> nextRepeat() const;
  // The pad went away: nothing is held any more.
  void releaseAll();

 private:
  struct Held {
    std::optional<PadButton> dir;
    double next = 0;
  };
  void hold(Held& h, std::optional<PadButton> dir, double t, std::vector<std::string>& out);
  void keysOf(PadButton b, std::vector<std::string>& out) const;

  PromptKeys prompt_;
  Held dpad_, stick_;
  std::vector<PadButton> dpadDown_;  // the d-pad's buttons held, the last pressed last
};

// The d-pad direction the stick at (x, y) holds, or none in the dead zone.
std::optional<PadButton> stickDirection(int x, int y);

}  // namespace qor
