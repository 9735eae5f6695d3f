/*
 * Maps DOS-style names onto the real file system for opening and listing files.
 * resolveCaseInsensitive walks a name folder by folder and reports the real path, whether it
 * exists and whether its parents do; openWouldCreate and openForReading both decide from that
 * result after refusing the same bad names. Listing reads a folder into sorted entries, which are
 * then formatted one at a time. A separate hash turns a source file's name into a 16-bit number.
 */
#include "console/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qor {

namespace {

// Follows links, and a failed stat of whatever cause counts as absent.
bool entryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

// The entry of `dir` whose name equals `name` ignoring case (the first in
// name order), or empty.
std::string findIgnoringCase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::vector<std::string> hits;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) hits.emplace_back(e->d_name);
  }
  ::closedir(d);
  if (hits.empty()) return {};
  // readdir promises no order; sorting makes the choice repeatable, so "TOWN" wins over "Town".
  std::sort(hits.begin(), hits.end());
  return hits.front();
}

}  // namespace

// With "Saves/town.qor" on disk, "saves\TOWN.QOR" resolves to it: each part is tried as typed
// first, then ignoring case inside the folder found so far. An exact match therefore wins over
// other spellings.
Resolved resolveCaseInsensitive(std::string_view nameView) {
  std::string name(nameView);
  std::replace(name.begin(), name.end(), '\\', '/');
  Resolved r;
  std::string dir = name.starts_with('/') ? "/" : "";
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    // Empty pieces are dropped: "a//b/" gives "a" and "b".
    if (slash > start) parts.push_back(name.substr(start, slash - start));
    start = slash + 1;
  }
  // An empty name means the current folder, and slashes alone mean the root.
  if (parts.empty()) {
    r.path = dir.empty() ? "." : dir;
    r.exists = true;
    return r;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::string candidate = join(dir, parts[i]);
    if (parts[i] == "." || parts[i] == ".." || entryExists(candidate)) {
      dir = candidate;
      if (last) r.exists = true;
      continue;
    }
    const std::string match = findIgnoringCase(dir, parts[i]);
    if (!match.empty()) {
      dir = join(dir, match);
      if (last) r.exists = true;
      continue;
    }
    // A missing folder ends the search; the remaining parts are added as typed so the path is
    // still complete. When just the last part is missing, parentExists stays true and the path can
    // be used to create the file.
    if (!last) {
      r.parentExists = false;
      for (size_t j = i + 1; j < parts.size(); ++j) candidate = join(candidate, parts[j]);
    }
    r.path = candidate;
    return r;
  }
  r.path = dir;
  return r;
}

std::vector<DirEntry> listMatching(const std::string& dir, const std::string& pattern) {
  std::vector<DirEntry> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n.empty() || n[0] == '.') continue;
    if (::fnmatch(pattern.c_str(), n.c_str(), FNM_CASEFOLD) != 0) continue;
    struct stat st {};
    // Follows links, so a link to a folder is listed as a folder; an entry that cannot be read is
    // listed as a file.
    const bool isDir = ::stat(join(dir, n).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    out.push_back({n, isDir});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
    const int c = ::strcasecmp(a.name.c_str(), b.name.c_str());
    // Names differing only in case fall back to byte order, so the result does not depend on
    // readdir.
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return out;
}

std::string listingEntry(const DirEntry& entry) {
  std::string base = entry.name, ext;
  // A dot in first place starts no extension.
  if (const size_t dot = entry.name.rfind('.'); dot != std::string::npos && dot > 0) {
    base = entry.name.substr(0, dot);
    ext = entry.name.substr(dot + 1);
  }
  std::string s = base;
  if (s.size() < 8) s.resize(8, ' ');
  if (ext.empty()) {
    s += "    ";
  } else {
    std::string e = "." + ext;
    if (e.size() < 4) e.resize(4, ' ');
    s += e;
  }
  s += entry.isDir ? "<DIR> " : "      ";
  // "TOWN.QOR" takes 8 + 4 + 6 = 18 columns and needs no padding; "longername.text" takes 10 + 5 +
  // 6 = 21 and grows to 36.
  if (s.size() % 18 != 0) s.resize((s.size() / 18 + 1) * 18, ' ');
  return s;
}

namespace {

// A name DOS would refuse: nothing before the extension, or a wildcard or
// other character no DOS name may hold.
bool dosRefuses(const std::string& name) {
  // Without a separator, npos + 1 wraps to 0 and the whole name is the leaf.
  std::string leaf = name.substr(name.find_last_of("/\\") + 1);
  return leaf.empty() || leaf[0] == '.' || name.find_first_of("*?\"<>|") != std::string::npos ||
         name.find('\0') != std::string::npos;
}

}  // namespace

bool openWouldCreate(const std::string& name) {
  if (dosRefuses(name)) return false;
  const Resolved r = resolveCaseInsensitive(name);
  return r.parentExists && !r.exists;
}

// Gives 64 for a refused or overlong name, 76 for a missing folder and 75 for other failures. On
// success the caller owns the descriptor and must close it.
OpenResult openForReading(const std::string& name) {
  if (dosRefuses(name)) return {-1, 64};

  const Resolved r = resolveCaseInsensitive(name);
  if (!r.parentExists) return {-1, 76};
  if (!r.exists) {
    // O_EXCL keeps this from touching a file that appeared since the lookup; EEXIST then simply
    // goes on to the read-only open.
    const int created = ::open(r.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (created < 0 && errno != EEXIST) {
      // A path that runs through a plain file passes the parentExists test, which checks existence
      // alone, and is caught here as ENOTDIR.
      if (errno == ENOENT || errno == ENOTDIR) return {-1, 76};
      if (errno == ENAMETOOLONG) return {-1, 64};
      return {-1, 75};
    }
    if (created >= 0) ::close(created);
  }
  // Without blocking: a FIFO would wait in open() for a writer. Only a
  // regular file is a world file; a folder, FIFO, socket or device is
  // refused as a file that cannot be accessed.
  const int fd = ::open(r.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {-1, 76};
    if (errno == ENAMETOOLONG) return {-1, 64};
    return {-1, 75};
  }
  struct stat st {};
  // Checks the opened descriptor, not the path, so the answer is about the very file that will be
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {-1, 75};
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return {fd, 0};
}

// Folders are cut off first, so the number does not change with the build directory. Each step
// multiplies by 33, adds a byte and keeps 16 bits: a file named "a" gives 5381 * 33 + 97 = 177670,
// kept as 46598.
unsigned placeSegment(const std::source_location& where) {
  std::string_view file = where.file_name();
  if (const size_t slash = file.rfind('/'); slash != std::string_view::npos)
    file.remove_prefix(slash + 1);
  unsigned h = 0x1505;
  for (char c : file) h = (h * 33u + static_cast<unsigned char>(c)) & 0xFFFFu;
  return h;
}

}  // namespace qor
