// The editor's rescue files (rescue.h).
#include "rescue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace qor::tool {

namespace fs = std::filesystem;

namespace {

constexpr int kMostRescues = 1000;

// The names a rescue may take in `folder`, first to last: BASE, BASE.2, ...
std::string numbered(const fs::path& folder, const std::string& base, int n) {
  return (folder / (n == 1 ? base : base + "." + std::to_string(n))).string();
}

// A stable hash of the world's full path (FNV-1a), so that two worlds of the
// same name in different folders keep apart in the state folder.
std::string pathHash(const std::string& path) {
  uint64_t h = 1469598103934665603ull;
  for (const char c : path) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return std::string(buf, 12);
}

struct Place {
  fs::path folder;
  std::string base;
};

std::vector<Place> placesFor(const std::string& worldPath) {
  std::error_code ec;
  const fs::path full = fs::absolute(worldPath, ec);
  const fs::path world = ec ? fs::path(worldPath) : full;
  std::vector<Place> places = {{world.parent_path(), world.filename().string() + ".unsaved"}};
  if (const fs::path state = rescueStateFolder(); !state.empty())
    places.push_back(
        {state, world.filename().string() + "-" + pathHash(world.string()) + ".unsaved"});
  return places;
}

// Writes `bytes` under the first free name of `place`, never over a file
// that is there: the bytes go to a temporary file, which is then linked to
// the name (a link fails where the name is taken).
std::string writeNew(const Place& place, const std::string& bytes, std::string& error) {
  std::string tmpl = (place.folder / ("." + place.base + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    error = "cannot write in " + place.folder.string() + ": " + std::strerror(errno);
    return {};
  }
  // The first failure's reason, kept as it happens (a later call may
  // change errno).
  int err = 0;
  for (size_t done = 0; err == 0 && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) err = n < 0 ? errno : EIO;
    done += n > 0 ? static_cast<size_t>(n) : 0;
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  std::string written;
  for (int n = 1; err == 0 && n <= kMostRescues && written.empty(); ++n) {
    const std::string name = numbered(place.folder, place.base, n);
    if (::link(tmpl.c_str(), name.c_str()) == 0)
      written = name;
    else if (errno != EEXIST)
      err = errno;
  }
  if (written.empty())
    error = "cannot write a rescue file in " + place.folder.string() + ": " +
            (err != 0 ? std::strerror(err) : "every name for one is taken");
  ::unlink(tmpl.c_str());
  return written;
}

}  // namespace

fs::path rescueStateFolder() {
  if (const char* s = std::getenv("XDG_STATE_HOME"); s && *s == '/')
    return fs::path(s) / "qor" / "rescue";
  if (const char* h = std::getenv("HOME"); h && *h)
    return fs::path(h) / ".local" / "state" / "qor" / "rescue";
  return {};
}

std::string writeRescue(const std::string& worldPath, const std::string& bytes,
                        std::string& error) {
  std::string why;
  const std::vector<Place> places = placesFor(worldPath);
  for (const Place& place : places) {
    // The state folder is made when needed; the world's folder is not.
    std::error_code ec;
    if (&place != &places.front()) fs::create_directories(place.folder, ec);
    if (ec) {
      why += (why.empty() ? "" : "; ") +
             ("cannot make the folder " + place.folder.string() + ": " + ec.message());
      continue;
    }
    std::string e;
    const std::string written = writeNew(place, bytes, e);
    if (!written.empty()) return written;
    why += (why.empty() ? "" : "; ") + e;
  }
  error = why.empty() ? "no folder for a rescue file" : why;
  return {};
}

namespace {

std::string contentHash(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx %zu", static_cast<unsigned long long>(h), bytes.size());
  return buf;
}

fs::path writtenNote(const std::string& path) {
  const fs::path state = rescueStateFolder();
  if (state.empty()) return {};
  std::error_code ec;
  const fs::path full = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return state.parent_path() / "written" /
         (full.filename().string() + "-" + pathHash(full.string()));
}

}  // namespace

void noteEditorWrote(const std::string& path, const std::string& bytes) {
  const fs::path note = writtenNote(path);
  if (note.empty()) return;
  std::error_code ec;
  fs::create_directories(note.parent_path(), ec);
  // A note that cannot be written only makes the next session careful.
  if (FILE* f = std::fopen(note.c_str(), "w")) {
    std::fputs(contentHash(bytes).c_str(), f);
    std::fclose(f);
  }
}

bool editorWrote(const std::string& path, const std::string& bytes) {
  const fs::path note = writtenNote(path);
  if (note.empty()) return false;
  char buf[64] = {};
  FILE* f = std::fopen(note.c_str(), "r");
  if (!f) return false;
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  return std::string(buf, n) == contentHash(bytes);
}

std::vector<std::string> findRescues(const std::string& worldPath) {
  std::error_code ec;
  const auto worldTime = fs::last_write_time(worldPath, ec);
  const bool worldExists = !ec;
  std::vector<std::pair<fs::file_time_type, std::string>> found;
  for (const Place& place : placesFor(worldPath))
    for (int n = 1; n <= kMostRescues; ++n) {
      const std::string name = numbered(place.folder, place.base, n);
      const auto t = fs::last_write_time(name, ec);
      if (ec) break;
      if (!worldExists || t > worldTime) found.emplace_back(t, name);
    }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

}  // namespace qor::tool
