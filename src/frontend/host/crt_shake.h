#pragma once
// The shake the game makes with bursts of writes to the CRT's preset row
// scan register, paced for a host that draws it: each write is given 25 us,
// a frame is shown every 997 writes (not a multiple of 256, so the frames
// see different values), and a burst is never slowed for longer than a
// second in all.

namespace qor {

struct CrtShake {
  bool on = false;  // a burst is running; `value` is the register as written
  int value = 0;
  double start = 0;  // seconds on the host's clock when the burst began
  long writes = 0;

  // Takes a write of `v`; `clock` gives the host's monotonic seconds. Returns
  // true when a frame of the shake is due now (its pace already waited out).
  template <class Clock>
  bool write(int v, Clock&& clock) {
    if (!on) {
      if (v == 0) return false;
      on = true;
      start = clock();
      writes = 0;
    }
    value = v;
    if (++writes % kFrameWrites != 0) return false;
    const double t = clock();
    if (t - start >= kMaxSeconds) return false;  // a longer burst is not slowed further
    const double due = start + static_cast<double>(writes) * kWriteSeconds;
    waitSeconds((due < start + kMaxSeconds ? due : start + kMaxSeconds) - t);
    return true;
  }

  static constexpr double kWriteSeconds = 25e-6;
  static constexpr long kFrameWrites = 997;
  static constexpr double kMaxSeconds = 1.0;

  // Sleeps `s` seconds (nothing when s <= 0), through interrupting signals.
  static void waitSeconds(double s);
};

}  // namespace qor
