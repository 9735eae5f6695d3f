#include "frontend/app/world_sources.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "console/keyboard.h"
#include "console/paths.h"
#include "frontend/media/input_file.h"
#include "world/world_input.h"

namespace qor {

namespace {

// A source is a few kilobytes; a larger file is no source.
constexpr size_t kLargestSource = 16u << 20;

// What the file the game would open for `name` is, when it can be a
// source: named one, or a text file under any name.
std::optional<WorldInput> sourceInput(const std::string& name) {
  const std::string path = resolveCaseInsensitive(name).path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && namesWorldSource(name)) {
    // The game makes a missing world file empty; a source it does not make.
    WorldInput missing;
    missing.why = "there is no world source " + name;
    return missing;
  }
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<size_t>(st.st_size) > kLargestSource)
    return std::nullopt;
  std::string bytes, error;
  if (!readRegularFile(path, kLargestSource, "the world", bytes, error)) {
    if (!namesWorldSource(name)) return std::nullopt;
    WorldInput refused;
    refused.why = error;
    return refused;
  }
  WorldInput in = identifyWorld(name, bytes);
  if (in.kind == WorldInputKind::source || namesWorldSource(name)) return in;
  return std::nullopt;
}

int memoryFile(const std::string& bytes) {
#ifdef __EMSCRIPTEN__
  char temp[] = "/tmp/qor-world-XXXXXX";
  const int fd = ::mkstemp(temp);
  if (fd >= 0) ::unlink(temp);
#else
  const int fd = memfd_create("qor-world", MFD_CLOEXEC);
#endif
  if (fd < 0) return -1;
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

}  // namespace

std::optional<std::string> faultySource(const std::string& name) {
  const auto in = sourceInput(name);
  if (in && in->kind != WorldInputKind::source) return in->why;
  return std::nullopt;
}

int WorldSourceHost::recordedFile(const std::string& name) {
  // A replay's own bytes of the world come first.
  if (const int fd = HostLayer::recordedFile(name); fd >= 0) return fd;
  const auto in = sourceInput(name);
  if (!in) return -1;
  if (in->kind != WorldInputKind::source) {
    refusal_ = in->why;
    throw ProgramExit{2};
  }
  const int fd = memoryFile(encodeWorldFile(in->world));
  if (fd < 0) {
    refusal_ = "cannot build " + name + " in memory";
    throw ProgramExit{2};
  }
  return fd;
}

int MemoryWorldHost::recordedFile(const std::string& /*name*/) { return memoryFile(bytes_); }

}  // namespace qor
