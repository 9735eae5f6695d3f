/*
 * Sleeps for a given time, feeding nanosleep its own remainder so a signal neither shortens nor
 * restarts the wait.
 */
#include "frontend/host/crt_shake.h"

#include <cerrno>
#include <ctime>

namespace qor {

void CrtShake::waitSeconds(double s) {
  if (s <= 0) return;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(s);
  ts.tv_nsec = static_cast<long>((s - static_cast<double>(ts.tv_sec)) * 1e9);
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace qor
