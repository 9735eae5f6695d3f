#pragma once
// A link that plays a world in the web page: the page's address, then
// "#world=" and the file gzipped and base64url-encoded (no padding). The
// page takes it apart again and plays the world from its folder.
#include <cstddef>
#include <string>

namespace qor::tool {

// The page refuses more than this once unpacked; a world is 10869 bytes.
inline constexpr size_t kMaxSharedBytes = 65536;

// False with `error` for a file too large to be a world.
bool worldLink(const std::string& bytes, const std::string& page, std::string& link,
               std::string& error);

}  // namespace qor::tool
