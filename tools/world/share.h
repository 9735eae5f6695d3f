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

// A page that plays the world by itself: `single`, the web page as one
// file (make web-single's qor.html), with the world written into its empty
// block "qor-world" (base64url) as NAME.QOR, NAME made from `worldPath`'s
// file name as DOS would take it; the page starts that world. False with
// `error` for a file that is no such page, or has a world already.
bool worldPage(const std::string& single, const std::string& worldPath, const std::string& bytes,
               std::string& page, std::string& error);

}  // namespace qor::tool
