/*
 * Reads the system clocks as seconds and turns waits into whole milliseconds.
 */
#include "frontend/host/host_clock.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace qor {

double monotonicSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double localTimeOfDay() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local;
  const time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  const double t = (local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec +
                   static_cast<double>(ts.tv_nsec) * 1e-9;
  // A leap second, 23:59:60, would come to 86400 and leave the day.
  return std::min(std::max(t, 0.0), 86399.999);
}

int waitMilliseconds(double seconds) {
  // Rounds up, so 0.0101 seconds waits 11 ms; a negative wait becomes 0.
  return static_cast<int>(std::ceil(std::clamp(seconds, 0.0, 86400.0) * 1000.0));
}

}  // namespace qor
