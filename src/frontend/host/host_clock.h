#pragma once
// The real clocks the terminal and window hosts give the game.

namespace qor {

// Seconds on the monotonic clock.
double monotonicSeconds();
// Seconds since local midnight, in [0, 86399.999].
double localTimeOfDay();
// A wait of `seconds` in whole milliseconds for poll() and its kind, never
// short of it; a day at most.
int waitMilliseconds(double seconds);

}  // namespace qor
