/*
 * Makes the checksum in one pass with Nettle and writes each byte as two hex digits, high half
 * first, so byte 63 becomes "3f" and the result has 64 characters.
 */
#include <nettle/sha2.h>

#include "frontend/app/save_digest.h"

namespace qor {

std::string saveDigestHex(std::string_view bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace qor
