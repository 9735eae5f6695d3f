#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t c);

char32_t cp437ToUnicode(uint8_t code);
std::string cp437ToUtf8(uint8_t code);
std::string cp437ToUtf8(std::string_view bytes);
// The code whose glyph is `c`, or -1 (the blank maps to 32, not 0).
int unicodeToCp437(char32_t c);
// Code points of UTF-8 text; a malformed byte is skipped.
std::vector<char32_t> decodeUtf8(const std::string& s);

}  // namespace qor
