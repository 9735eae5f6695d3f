#pragma once
// A mouse event on the picture, as the terminal and the window hosts report
// it: a button pressed or released, or the mouse moved with a button held;
// row and column count from 1 as on the PC screen.

namespace qor {

struct HostMouse {
  enum Kind { kPress, kRelease, kMove } kind = kPress;
  int button = 1;  // 1 left, 2 middle, 3 right
  int row = 0, col = 0;
};

}  // namespace qor
