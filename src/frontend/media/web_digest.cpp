/*
 * Hands byte strings to the browser through small JavaScript functions that read and write the
 * WebAssembly heap directly. Each C++ wrapper owns the output buffer and sizes it before the call,
 * since the script does no bounds check of its own for base64. The script's return value then
 * tells success or the length written.
 */
#include "frontend/media/web_digest.h"

#include <emscripten.h>

#include <cstdlib>

// clang-format off
EM_ASYNC_JS(int, qorDigestHex, (const unsigned char* data, int size, char* hex), {
  if (!(self.crypto && crypto.subtle)) return 0;
  const bytes = HEAPU8.slice(data, data + size);
  let digest;
  try {
    digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  } catch (e) {
    return 0;
  }
  let text = "";
  for (const b of digest) text += (b < 16 ? "0" : "") + b.toString(16);
  stringToUTF8(text, hex, 65);
  return 1;
});
// The base64 of the bytes, or the bytes of base64 text (-1: not base64),
// into `out` (room for size * 4 / 3 + 4, or size * 3 / 4 bytes).
EM_JS(int, qorBase64, (const unsigned char* data, int size, char* out), {
  let bin = "";
  for (let i = 0; i < size; i += 0x8000)
    bin += String.fromCharCode.apply(null, HEAPU8.subarray(data + i, data + Math.min(size, i + 0x8000)));
  const text = btoa(bin);
  for (let i = 0; i < text.length; ++i) HEAPU8[out + i] = text.charCodeAt(i);
  return text.length;
});
// Stricter than atob, which skips whitespace and takes unpadded text: both give -1 here.
EM_JS(int, qorUnbase64, (const char* text, int size, unsigned char* out), {
  const s = String.fromCharCode.apply(null, HEAPU8.subarray(text, text + size));
  if (/[^A-Za-z0-9+/=]/.test(s) || /=[^=]/.test(s) || s.length % 4) return -1;
  let bin;
  try {
    // Text such as "A===" passes the tests above, yet atob throws on it.
    bin = atob(s);
  } catch (e) {
    return -1;
  }
  for (let i = 0; i < bin.length; ++i) HEAPU8[out + i] = bin.charCodeAt(i);
  return bin.length;
});
// clang-format on

namespace qor {

std::string webSha256Hex(std::string_view bytes) {
  // 32 digest bytes make 64 hex digits, plus the terminator stringToUTF8 writes.
  char hex[65] = {};
  if (!qorDigestHex(reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()), hex))
    return {};
  return hex;
}

std::string webBase64(std::string_view bytes) {
  // Four characters for each started group of three, and one spare: 4 bytes give room for 9, of
  // which 8 are kept.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = qorBase64(reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()), out.data());
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> webUnbase64(const std::string& text) {
  // An upper bound, as padding shortens the result: "QQ==" gets room for 3 and keeps 1.
  std::string out(text.size() / 4 * 3, '\0');
  const int n = qorUnbase64(text.data(), static_cast<int>(text.size()),
                            reinterpret_cast<unsigned char*>(out.data()));
  // Empty text gives 0, so an empty string and not nullopt.
  if (n < 0) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace qor
