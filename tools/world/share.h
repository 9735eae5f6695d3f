#pragma once
// A link that plays a world in the web page: the page's address, the
// answers given ahead as its arguments (?midi=NAME&music=on&speaker=off,
// as qor's --midi, --music and --speaker), then "#world=" and the world
// file gzipped and base64url-encoded (no padding), "&name=" the world's
// name on the page and, with a tune, "&midi=" the MIDI file packed the
// same way. The page takes it apart again and plays the world from its
// folder as NAME.QOR, with the tune beside it as NAME.MID.
#include <cstddef>
#include <optional>
#include <string>

#include "console/paths.h"

namespace qor::tool {

// The page refuses more than this once unpacked; a world is 10869 bytes.
inline constexpr size_t kMaxSharedBytes = 65536;
// A tune travels in the link too: at most this many bytes of MIDI file.
inline constexpr size_t kMaxSharedTune = 256u << 10;

struct ShareRequest {
  std::string page;  // the page's address; empty: the part after it alone
  std::string name;  // the world's name on the page (see pageWorldName)
  // The answers ahead; unset, the page asks as the game does.
  std::optional<bool> music;
  std::string tune;  // the MIDI file's bytes, with music on
  std::optional<bool> speaker;
};

// The name a world file or source goes by on the page: its file name
// without the extension, in capitals, of letters, digits, '-' and '_'
// (others dropped; at most 32; none left: "LINKED").
inline std::string pageWorldName(const std::string& path) {
  std::string base = path.substr(path.find_last_of('/') + 1);
  if (const size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
  std::string name;
  for (const char ch : base) {
    const char up = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    if ((up >= 'A' && up <= 'Z') || (up >= '0' && up <= '9') || up == '-' || up == '_') name += up;
  }
  if (name.size() > 32) name.resize(32);
  return name.empty() ? "LINKED" : name;
}

// The tune that goes with a world: NAME.MID beside it, found as the game
// finds files (in any case); the path to look for where there is none.
inline std::string tuneBeside(const std::string& worldPath) {
  std::string base = worldPath;
  if (const size_t dot = base.rfind('.');
      dot != std::string::npos && base.find('/', dot) == std::string::npos)
    base.resize(dot);
  return resolveCaseInsensitive(base + ".MID").path;
}

// False with `error` for a world or tune too large to travel, or music on
// without a tune.
bool worldLink(const std::string& worldBytes, const ShareRequest& request, std::string& link,
               std::string& error);

// A page that plays the world by itself: `single`, the web page as one
// file (make web-single's qor.html), with the world written into its empty
// block "qor-world" (base64url) as NAME.QOR, NAME made from `worldPath`'s
// file name as DOS would take it; the page starts that world. False with
// `error` for a file that is no such page, or has a world already.
bool worldPage(const std::string& single, const std::string& worldPath, const std::string& bytes,
               std::string& page, std::string& error);

}  // namespace qor::tool
