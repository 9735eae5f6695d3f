#pragma once
// The real clocks the terminal and window hosts give the game.

namespace qor {

// Seconds on the monotonic clock.
double monotonicSeconds();
// Seconds since local midnight, in [0, 86399.999].
double localTimeOfDay();

}  // namespace qor
