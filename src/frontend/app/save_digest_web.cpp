/*
 * Leaves the digest to webSha256Hex and passes its answer on unchanged.
 */
#include "frontend/app/save_digest.h"
#include "frontend/media/web_digest.h"

namespace qor {

std::string saveDigestHex(std::string_view bytes) { return webSha256Hex(bytes); }

}  // namespace qor
