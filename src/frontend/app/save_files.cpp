#include "frontend/app/save_files.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "console/byte_stream.h"
#include "console/paths.h"
#include "frontend/app/save_digest.h"
#include "frontend/media/input_file.h"
#include "frontend/media/output_file.h"

namespace qor {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic{"QORSAVE\x1a", 8};
constexpr size_t kChecksumSize = 64;  // SHA-256 in hex
// Larger than any save (the game's bytes are about 60 kB).
constexpr uintmax_t kLargestSave = 16u << 20;

std::string sha256Hex(std::string_view bytes) { return saveDigestHex(bytes); }

// Said when the digest cannot be made (a web page the browser gives no
// SHA-256 to); empty where it can.
std::string noDigest() {
  // A trial digest tells whether one can be made at all. Callers ask before they use a save,
  // because two digests that could not be made would both be empty and compare equal.
  if (!saveDigestHex("").empty()) return "";
  return "this page cannot make a save's checksum (the browser gives it only to a page served "
         "from this machine or over https)";
}

// The world's name as its save's name begins: at most 200 bytes, so the
// save's name and its temporary file's (".NAME.sav.XXXXXX", and "~") stay
// under the 255 bytes of a file name.
std::string saveLeafPart(const std::string& worldLeaf) { return worldLeaf.substr(0, 200); }

// NAME "-" 16 hex digits ".sav": a save of a world whose file name is NAME
// (in any case, as DOS names match).
bool saveOfWorldNamed(const std::string& file, const std::string& worldLeaf) {
  const std::string leaf = saveLeafPart(worldLeaf);
  if (file.size() != leaf.size() + 21 || !file.ends_with(".sav") || file[leaf.size()] != '-')
    return false;
  for (size_t i = 0; i < leaf.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(file[i])) !=
        std::tolower(static_cast<unsigned char>(leaf[i])))
      return false;
  return true;
}

std::string leafOf(const std::string& path) { return fs::path(path).filename().string(); }

// The header's fields up to the game's bytes; false for a file that is not
// a save of a version this program reads (`error` says which).
struct Header {
  uint16_t version = 0;
  std::string worldDigest, program, worldPath, gameBytes;
};

bool readHeader(const std::string& file, const std::string& bytes, Header& h, std::string& error) {
  if (bytes.size() < kMagic.size() + 2 || bytes.compare(0, kMagic.size(), kMagic) != 0) {
    error = file + " is not a saved game of qor";
    return false;
  }
  ByteReader in(std::string_view(bytes).substr(kMagic.size()));
  h.version = in.u16();
  if (h.version == 0 || h.version > kSaveFormatVersion) {
    error = file + " is a saved game of format version " + std::to_string(h.version) +
            "; this qor reads version " + std::to_string(kSaveFormatVersion);
    return false;
  }
  const std::string damaged = file + " is damaged";
  if (bytes.size() < kMagic.size() + 2 + kChecksumSize) {
    error = damaged + " (cut short)";
    return false;
  }
  const size_t body = bytes.size() - kChecksumSize;
  if (sha256Hex(std::string_view(bytes).substr(0, body)) != bytes.substr(body)) {
    error = damaged + " (its checksum does not match)";
    return false;
  }
  in = ByteReader(std::string_view(bytes).substr(kMagic.size(), body - kMagic.size()));
  in.u16();
  if (const uint16_t flags = in.u16(); flags != 0) {  // none yet
    error = file + " has flags (" + std::to_string(flags) + ") this qor does not know";
    return false;
  }
  h.worldDigest = in.text(64);
  h.program = in.text(256);
  h.worldPath = in.text(4096);
  h.gameBytes = in.text(kLargestSave);
  if (!in.done()) {
    error = damaged + " (its parts do not fit together)";
    return false;
  }
  return true;
}

// Writes the save whole beside the old one, which becomes NAME.sav~ only
// once the new one is on the disk: a save that cannot be written (a full
// disk, a file size limit) leaves both files as they were. Empty, or why
// not. Only a file of its own: a link (which could lead anywhere, the world
// file included) or a device in the save's place is refused.
std::string writeSave(const fs::path& file, const std::string& whole,
                      const std::string& worldBytes) {
  if (worldBytes.size() > kLargestSave)
    return "the world file is larger than " + std::to_string(kLargestSave >> 20) +
           " MB, and its save could not be continued";
  if (whole.size() > kLargestSave)
    return "the save would be larger than " + std::to_string(kLargestSave >> 20) +
           " MB, and could not be continued";
  for (const fs::path& p : {file, fs::path(file.string() + "~")}) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (fs::is_symlink(st)) return p.string() + " is a symbolic link; a save is a file of its own";
    if (fs::exists(st) && !fs::is_regular_file(st)) return p.string() + " is not a regular file";
  }
  OutputFile out;
  std::string error;
  if (!out.open(file.string(), error)) return error;
  out.write(whole.data(), whole.size());  // commit names a failure
  if (!out.commit(error, file.string() + "~")) return error;
  return "";
}

// The first link to nothing on the way to `folder` (itself included), or
// empty: making the folder then fails with "File exists", which says
// nothing to the player.
fs::path danglingLinkOn(const fs::path& folder) {
  fs::path found;
  for (fs::path p = folder; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(p, ec)) && !fs::exists(p, ec)) found = p;
  }
  return found;
}

}  // namespace

fs::path savesFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return fs::path(data) / "qor" / "saves";
  // Only absolute: a relative one would put the saves wherever the game
  // happens to run.
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return fs::path(home) / ".local" / "share" / "qor" / "saves";
  return {};
}

std::string saveFileName(const std::string& worldLeaf, const std::string& worldBytes) {
  return saveLeafPart(worldLeaf) + "-" + sha256Hex(worldBytes).substr(0, 16) + ".sav";
}

std::string wrapSave(const std::string& worldPath, const std::string& worldBytes,
                     const std::string& gameBytes, const std::string& programVersion) {
  ByteWriter out;
  out.raw(kMagic);
  out.u16(kSaveFormatVersion);
  out.u16(0);
  out.text(sha256Hex(worldBytes));
  out.text(programVersion);
  out.text(worldPath);
  out.text(gameBytes);
  std::string bytes = out.take();
  // The digest is made before anything is appended, so it covers the bytes without itself.
  bytes += sha256Hex(bytes);
  return bytes;
}

std::optional<OpenedSave> unwrapSave(const std::string& file, const std::string& worldBytes,
                                     std::string& error, const std::string& worldPath) {
  std::string bytes;
  error = noDigest();
  if (!error.empty()) return std::nullopt;
  if (!readRegularFile(file, kLargestSave, "the saved game", bytes, error)) return std::nullopt;
  Header h;
  if (!readHeader(file, bytes, h, error)) return std::nullopt;
  if (h.worldDigest != sha256Hex(worldBytes)) {
    // A save copied or renamed from another world's names that one: say
    // which world it is of, and that it is not this one's.
    if (!worldPath.empty() && leafOf(h.worldPath) != leafOf(worldPath))
      error = file + " is a save of " + h.worldPath + ", not of " + worldPath;
    else
      error = (worldPath.empty() ? h.worldPath : worldPath) + " has changed since it was saved (" +
              file + " is for other bytes)";
    return std::nullopt;
  }
  return OpenedSave{h.worldPath, std::move(h.gameBytes), file};
}

std::string resolveWorldPath(const std::string& name) {
  std::error_code ec;
  const fs::path p = fs::absolute(resolveCaseInsensitive(name).path, ec);
  // Takes out "." and ".." by the text alone, so "/a/b/../c" becomes "/a/c"; symbolic links are
  // not followed. On an error the name is returned as given.
  return ec ? name : p.lexically_normal().string();
}

bool readWorldBytes(const std::string& path, std::string& bytes, std::string& error) {
  return readRegularFile(path, kLargestSave, "the world file", bytes, error);
}

std::optional<OpenedSave> findSave(const std::string& worldPath, const std::string& world,
                                   std::string& error) {
  const fs::path folder = savesFolder();
  if (folder.empty()) {
    error = "neither XDG_DATA_HOME nor HOME is set (absolute): there are no saved games";
    return std::nullopt;
  }
  const std::string leaf = leafOf(worldPath);
  const fs::path file = folder / saveFileName(leaf, world);
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    // Another save of a world of that name: the world's bytes changed.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (saveOfWorldNamed(name, leaf)) {
        error = worldPath + " has changed since it was saved (" + entry.path().string() +
                " is for other bytes)";
        return std::nullopt;
      }
    }
    error = "there is no saved game for " + worldPath + " in " + folder.string();
    return std::nullopt;
  }
  return unwrapSave(file.string(), world, error, worldPath);
}

std::optional<std::string> newestSavedWorld(std::string& error, const std::string& leaf) {
  const fs::path folder = savesFolder();
  std::error_code ec;
  fs::path newest;
  fs::file_time_type when{};
  if (!folder.empty())
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.path().extension() != ".sav" || !entry.is_regular_file(ec)) continue;
      if (!leaf.empty() && !saveOfWorldNamed(entry.path().filename().string(), leaf)) continue;
      const auto t = entry.last_write_time(ec);
      if (!ec && (newest.empty() || t > when)) {
        newest = entry.path();
        when = t;
      }
    }
  if (folder.empty()) {
    error = "neither XDG_DATA_HOME nor HOME is set (absolute): there are no saved games";
    return std::nullopt;
  }
  if (newest.empty()) {
    error = "there is no saved game" + (leaf.empty() ? std::string{} : " of a world " + leaf) +
            " in " + folder.string();
    return std::nullopt;
  }
  std::string bytes;
  Header h;
  if (!readRegularFile(newest.string(), kLargestSave, "the saved game", bytes, error))
    return std::nullopt;
  if (!readHeader(newest.string(), bytes, h, error)) return std::nullopt;
  return h.worldPath;
}

std::optional<std::string> SaveFiles::load(const std::string& worldFileName,
                                           const std::string& worldBytes, std::string& why) {
  auto save = findSave(resolveWorldPath(worldFileName), worldBytes, why);
  if (!save) return std::nullopt;
  return std::move(save->gameBytes);
}

std::string SaveFiles::save(const std::string& worldFileName, const std::string& worldBytes,
                            const std::string& bytes) {
  if (discard_) return "";
  const std::string worldPath = resolveWorldPath(worldFileName);
  const fs::path folder = savesFolder();
  std::string why = noDigest();
  if (!why.empty()) {
  } else if (folder.empty()) {
    why = "neither XDG_DATA_HOME nor HOME is set (absolute)";
  } else {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path file = folder / saveFileName(leafOf(worldPath), worldBytes);
    if (const fs::path dangling = ec ? danglingLinkOn(folder) : fs::path{}; !dangling.empty()) {
      why = "cannot make the folder " + folder.string() + ": " + dangling.string() +
            " is a link to nothing";
    } else if (ec) {
      why = "cannot make the folder " + folder.string() + ": " + ec.message();
    } else {
      why = writeSave(file, wrapSave(worldPath, worldBytes, bytes, programVersion_), worldBytes);
      if (why.empty()) lastPath_ = file.string();
    }
  }
  if (!why.empty()) failures_.push_back("the game was not saved: " + why);
  return why;
}

}  // namespace qor
