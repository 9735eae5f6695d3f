/*
 * Opens a path, makes sure a regular file is behind it, and reads it in blocks up to a limit. The
 * check is made on the open descriptor, not on the name, so the file examined is the one read.
 * Each failure after opening closes the descriptor before returning.
 */
#include "frontend/media/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frontend/media/printable_text.h"

namespace qor {

std::string sizeText(size_t bytes) {
  // Only whole multiples are shortened: 16777216 gives "16 MB", but 1572864 stays "1572864 bytes".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes) + " bytes";
}

int openRegularFile(const std::string& path, const std::string& what, std::string& error) {
  const std::string head =
      "cannot read " + what + (what.empty() ? "" : " ") + printable(path) + ": ";
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = head + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = head + (S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The caller owns the descriptor from here and has to close it.
  return fd;
}

bool readRegularFile(const std::string& path, size_t limit, const std::string& what,
                     std::string& bytes, std::string& error) {
  const int fd = openRegularFile(path, what, error);
  if (fd < 0) return false;
  const std::string head =
      "cannot read " + what + (what.empty() ? "" : " ") + printable(path) + ": ";
  bytes.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = head + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // Checked before appending, so `bytes` never grows past the limit; a file of exactly `limit`
    // bytes passes. On refusal `bytes` keeps the part read so far.
    if (bytes.size() + static_cast<size_t>(n) > limit) {
      error = head + "it is larger than " + sizeText(limit);
      ::close(fd);
      return false;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace qor
