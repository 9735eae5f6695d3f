#pragma once
// Text as a one-line message shows it: control codes (0..31 and 127) become
// \xHH, so the message stays one line and writes nothing but text to the
// terminal.
#include <string>

namespace qor {

inline std::string printable(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// A value quoted in a message: printable, and cut after `most` bytes (with
// how long it was), so that a huge bad value does not flood the terminal.
inline std::string shortPrintable(const std::string& text, size_t most = 64) {
  if (text.size() <= most) return printable(text);
  return printable(text.substr(0, most)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace qor
