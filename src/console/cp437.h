#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qor {

char32_t cp437ToUnicode(uint8_t code);
std::string cp437ToUtf8(uint8_t code);
std::string cp437ToUtf8(std::string_view bytes);
// The code whose glyph is `c`, or -1 (the blank maps to 32, not 0).
int unicodeToCp437(char32_t c);

}  // namespace qor
