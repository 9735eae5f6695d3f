#pragma once
// The SHA-256 a saved game carries (of the world's bytes and of the file
// itself), in lower-case hex. Natively Nettle's; on the web page the
// browser's own (SubtleCrypto, awaited), which is there only where the page
// is served from this machine or over https: empty when it cannot be made.
#include <string>
#include <string_view>

namespace qor {

std::string saveDigestHex(std::string_view bytes);

}  // namespace qor
