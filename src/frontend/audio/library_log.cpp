/*
 * Collects trimmed, distinct message lines in one mutex-guarded list, up to a cap, until a caller
 * drains it.
 */
#include "frontend/audio/library_log.h"

#include <algorithm>
#include <mutex>

namespace qor {

namespace {

constexpr size_t kMostLines = 20;

// The one place the libraries' handlers write to: they are process-wide.
struct Kept {
  std::mutex mutex;
  std::vector<std::string> lines;
};
Kept& kept() {
  static Kept k;
  return k;
}

}  // namespace

void keepLibraryMessage(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  Kept& k = kept();
  std::lock_guard<std::mutex> hold(k.mutex);
  // The earliest lines win: with 20 held, a 21st is dropped.
  if (k.lines.size() >= kMostLines) return;
  if (std::find(k.lines.begin(), k.lines.end(), line) != k.lines.end()) return;
  k.lines.push_back(std::move(line));
}

std::vector<std::string> takeLibraryMessages() {
  Kept& k = kept();
  std::lock_guard<std::mutex> hold(k.mutex);
  std::vector<std::string> out;
  // Swapping empties the list under the lock, so a line already taken can be kept again.
  out.swap(k.lines);
  return out;
}

}  // namespace qor
