#pragma once
// The web page's SHA-256 and base64: the browser's own (SubtleCrypto's
// digest, awaited as the idle wait is; atob and btoa). SubtleCrypto is there
// only on a page served from this machine or over https: the digest is then
// empty.
#include <optional>
#include <string>
#include <string_view>

namespace qor {

std::string webSha256Hex(std::string_view bytes);
std::string webBase64(std::string_view bytes);
// Nothing for text that is not base64.
std::optional<std::string> webUnbase64(const std::string& text);

}  // namespace qor
