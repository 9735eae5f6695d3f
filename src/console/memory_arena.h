#pragma once
// Space handed out from a range of the processor's memory: string space in
// the program's data segment (byte offsets) or far blocks of their own
// segment (paragraphs). First fit, so a run of calls that each take and
// release the same sizes gets the same places every time.
#include <cstdint>
#include <map>
#include <optional>

namespace qor {

class MemoryArena {
 public:
  MemoryArena(uint32_t begin, uint32_t end) : begin_(begin), end_(end) {}

  // The start of `size` free units, or nothing when they do not fit.
  std::optional<uint32_t> allocate(uint32_t size) {
    if (size == 0) size = 1;
    uint32_t at = begin_;
    for (const auto& [start, length] : used_) {
      if (start - at >= size) break;
      at = start + length;
    }
    if (at > end_ || end_ - at < size) return std::nullopt;
    used_[at] = size;
    return at;
  }
  void release(uint32_t at) { used_.erase(at); }
  bool empty() const { return used_.empty(); }

 private:
  uint32_t begin_, end_;
  std::map<uint32_t, uint32_t> used_;  // start -> length
};

}  // namespace qor
