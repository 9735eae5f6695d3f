#pragma once
// Text helpers the world source's parser and writer share.
#include <string>

#include "console/cp437.h"

namespace qor {

inline std::string utf8(char32_t c) {
  std::string s;
  appendUtf8(s, c);
  return s;
}

// A character a board row may hold: anything but a control character.
inline bool isBoardChar(char32_t c) { return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0); }

}  // namespace qor
