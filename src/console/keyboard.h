#pragma once
// The PC keyboard buffer: room for 15 key texts; a key typed into a full
// buffer is dropped, as on a PC. A key text is one character, or a zero byte
// and the scan code for an extended key.
//
// Keys that are typed for the player (a pasted text, an answer given ahead)
// are never dropped: they wait their turn and enter the buffer as room
// frees, so the game sees them as if typed as fast as it reads them.
#include <deque>
#include <functional>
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

// The PC's key text for Alt with the key of character `ch`: an extended key
// (Alt+Q is 0 and 16, Alt+1 is 0 and 120); empty for a key that has no Alt
// code of its own there.
inline std::string altKey(char32_t ch) {
  // The scan codes of the letter keys, a to z.
  static constexpr unsigned char kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                 36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                 31, 20, 22, 47, 17, 45, 21, 44};
  if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
  if (ch >= 'a' && ch <= 'z') return extendedKey(kLetters[ch - 'a']);
  if (ch >= '1' && ch <= '9') return extendedKey(120 + static_cast<int>(ch - '1'));
  if (ch == '0') return extendedKey(129);
  if (ch == '-') return extendedKey(130);
  if (ch == '=') return extendedKey(131);
  return {};
}

class KeyBuffer {
 public:
  // The PC's 15 keys; a program of our own that reads typed text (the
  // editor's prompts) takes a burst of keys whole with a larger one.
  explicit KeyBuffer(size_t capacity = kKeyBufferSize) : capacity_(capacity) {}
  size_t capacity() const { return capacity_; }
  // False when the buffer is full and the key was dropped.
  bool push(std::string key) {
    if (keys_.size() >= capacity_) return false;
    keys_.push_back(std::move(key));
    if (watch_) watch_(keys_.back());
    return true;
  }
  // A key typed for the player: it waits while the buffer is full. At most
  // kMaxTypedAhead keys wait (a paste of a whole file stops there).
  void type(std::string key) {
    if (waiting_.size() >= kMaxTypedAhead) return;
    waiting_.push_back(std::move(key));
    refill();
  }
  std::optional<std::string> take() {
    if (keys_.empty()) return std::nullopt;
    std::string k = std::move(keys_.front());
    keys_.pop_front();
    refill();
    return k;
  }
  // Every waiting key goes, also those typed for the player.
  void clear() {
    keys_.clear();
    waiting_.clear();
  }
  bool empty() const { return keys_.empty(); }
  size_t size() const { return keys_.size(); }
  // Keys typed for the player that wait for room.
  size_t waiting() const { return waiting_.size(); }

  static constexpr size_t kMaxTypedAhead = 65536;

  // Called with each key as it enters the buffer (pushed, or a typed key
  // as room frees): what a recording of the run writes down.
  void setEntryWatch(std::function<void(const std::string&)> watch) { watch_ = std::move(watch); }

 private:
  void refill() {
    while (!waiting_.empty() && keys_.size() < capacity_) {
      keys_.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
      if (watch_) watch_(keys_.back());
    }
  }
  size_t capacity_;
  std::deque<std::string> keys_;
  std::deque<std::string> waiting_;
  std::function<void(const std::string&)> watch_;
};

}  // namespace qor
