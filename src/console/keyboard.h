#pragma once
// The PC keyboard buffer: room for 15 key texts; a key typed into a full
// buffer is dropped, as on a PC. A key text is one character, or a zero byte
// and the scan code for an extended key.
#include <deque>
#include <optional>
#include <string>

namespace qor {

inline constexpr int kKeyBufferSize = 15;

namespace scan {
inline constexpr int kF1 = 59, kF10 = 68, kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77,
                     kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
}

inline std::string extendedKey(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

class KeyBuffer {
 public:
  // False when the buffer is full and the key was dropped.
  bool push(std::string key) {
    if (keys_.size() >= kKeyBufferSize) return false;
    keys_.push_back(std::move(key));
    return true;
  }
  std::optional<std::string> take() {
    if (keys_.empty()) return std::nullopt;
    std::string k = std::move(keys_.front());
    keys_.pop_front();
    return k;
  }
  void clear() { keys_.clear(); }
  bool empty() const { return keys_.empty(); }
  size_t size() const { return keys_.size(); }

 private:
  std::deque<std::string> keys_;
};

}  // namespace qor
