// The page's SHA-256: the browser's SubtleCrypto, awaited as the idle wait
// is (the game's stack is kept meanwhile).
#include <emscripten.h>

#include "frontend/app/save_digest.h"

// clang-format off
EM_ASYNC_JS(int, qorDigestHex, (const unsigned char* data, int size, char* hex), {
  if (!(self.crypto && crypto.subtle)) return 0;
  const bytes = HEAPU8.slice(data, data + size);
  let digest;
  try {
    digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  } catch (e) {
    return 0;
  }
  let text = "";
  for (const b of digest) text += (b < 16 ? "0" : "") + b.toString(16);
  stringToUTF8(text, hex, 65);
  return 1;
});
// clang-format on

namespace qor {

std::string saveDigestHex(std::string_view bytes) {
  char hex[65] = {};
  if (!qorDigestHex(reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()), hex))
    return {};
  return hex;
}

}  // namespace qor
