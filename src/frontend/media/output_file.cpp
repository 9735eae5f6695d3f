#include "frontend/media/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "console/joined.h"
#include "frontend/media/printable_text.h"

namespace qor {

namespace {

// "a.txt" gives ".", "/a.txt" gives "/", and "out/a.txt" gives "out".
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string leafOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void removeStaleTemporaries(const std::string& path) {
  const std::string folder = folderOf(path), prefix = joined(".", leafOf(path), ".");
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    // mkstemp's six letters after the prefix; a regular file, ours to remove.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_mtime > ::time(nullptr) - kStaleTemporaryAge)
      continue;
    // Its writer's lock says it is still being written.
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(e.path().c_str());
    ::close(fd);
  }
}

namespace {

// Makes the renames in `folder` last (a crash after a save keeps it).
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// `path` (a regular file) becomes also `as`, replacing what `as` was, in
// one rename: a hard link where the file system has them, else a whole
// copy synced first. 0, or the error number.
int keepPrevious(const std::string& path, const std::string& as, const std::string& scratch) {
  struct stat st {};
  int linked = -1;
  // Another writer may replace `path` meanwhile: the file just looked up
  // then has no name left, and link says ENOENT. The new one is linked then.
  for (int tries = 0; tries < 100; ++tries) {
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISREG(st.st_mode)) return 0;
    ::unlink(scratch.c_str());
    linked = ::link(path.c_str(), scratch.c_str());
    if (linked == 0 || errno != ENOENT) break;
  }
  if (linked != 0) {
    if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK && errno != ENOSYS)
      return errno;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return errno;
    const int out =
        ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
      const int err = errno;
      std::fclose(in);
      return err;
    }
    int err = 0;
    char buf[65536];
    for (size_t n; err == 0 && (n = std::fread(buf, 1, sizeof buf, in)) > 0;)
      for (size_t done = 0; done < n;) {
        const ssize_t k = ::write(out, buf + done, n - done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
          err = k < 0 ? errno : EIO;
          break;
        }
        done += static_cast<size_t>(k);
      }
    if (err == 0 && std::ferror(in)) err = EIO;
    if (err == 0 && ::fsync(out) != 0) err = errno;
    if (::close(out) != 0 && err == 0) err = errno;
    std::fclose(in);
    if (err != 0) {
      ::unlink(scratch.c_str());
      return err;
    }
  }
  const int err = ::rename(scratch.c_str(), as.c_str()) == 0 ? 0 : errno;
  // Left when `as` was that file already (rename then does nothing).
  ::unlink(scratch.c_str());
  return err;
}

}  // namespace

mode_t modeForOutput(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  // The umask can be read only by setting it, hence the 0 that is put back at once. A mask of 022
  // gives mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& path, std::string& error) {
  discard();
  path_ = path;
  error_ = 0;
  // A link is followed: the file it names is replaced, the link stays. A
  // link to a file not there yet (dangling) creates that file.
  if (char real[PATH_MAX]; ::realpath(path.c_str(), real) != nullptr) {
    path_ = real;
  } else if (struct stat ls{}; ::lstat(path.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode)) {
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (!ec && target.is_relative()) target = std::filesystem::path(folderOf(path)) / target;
    if (!ec) path_ = target.string();
  }

  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      error = "cannot create " + path + ": it is a folder";
      return false;
    }
    // A device or FIFO: written in place; a FIFO without a reader is an
    // error at once, not a wait.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      error = "cannot create " + path + ": " + std::strerror(errno);
      return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
      error = "cannot create " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    return true;
  }

  removeStaleTemporaries(path_);  // left by a save that was killed
  std::string temp = folderOf(path_) + "/." + leafOf(path_) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  // Held until the file is committed or discarded: another writer's
  // clean-up leaves it alone meanwhile.
  ::flock(fd, LOCK_EX | LOCK_NB);
  ::fchmod(fd, modeForOutput(path_));  // an existing file's mode, else the umask's
  file_ = ::fdopen(fd, "w+b");
  if (!file_) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  temp_ = temp;
  return true;
}

bool OutputFile::write(const void* data, size_t size) {
  if (!file_) return false;
  if (std::fwrite(data, 1, size, file_) == size) return true;
  // Only the first error is kept, as later ones are often its consequences; EIO stands in when
  // errno says nothing.
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  return false;
}

bool OutputFile::commit(std::string& error, const std::string& previousAs) {
  if (!file_) {
    error = "cannot write " + path_ + ": not open";
    return false;
  }
  int err = error_;
  if (err == 0 && std::ferror(file_)) err = EIO;
  if (std::fflush(file_) != 0 && err == 0) err = errno;
  if (!temp_.empty() && ::fsync(::fileno(file_)) != 0 && err == 0) err = errno;
  if (std::fclose(file_) != 0 && err == 0) err = errno;
  file_ = nullptr;
  if (err == 0 && !temp_.empty() && !previousAs.empty())
    err = keepPrevious(path_, previousAs, temp_ + "~");
  if (err == 0 && !temp_.empty() && ::rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
  if (err == 0 && !temp_.empty()) syncFolder(folderOf(path_));
  if (err != 0) {
    error = "cannot write " + path_ + ": " + std::strerror(err);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  temp_.clear();
  return true;
}

// Harmless to repeat, since both members are cleared. Bytes already sent to a device or FIFO
// cannot be taken back.
void OutputFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool sameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {};
  struct stat sb {};
  const bool haveA = ::stat(a.c_str(), &sa) == 0, haveB = ::stat(b.c_str(), &sb) == 0;
  if (haveA && haveB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // If just one of them exists, they cannot be the same file.
  if (haveA != haveB) return false;
  std::error_code ea, eb;
  // Resolves the part of the path that exists and tidies the rest, so it works for files not made
  // yet. If either cannot be resolved, the answer is false.
  const std::filesystem::path ra = std::filesystem::weakly_canonical(a, ea);
  const std::filesystem::path rb = std::filesystem::weakly_canonical(b, eb);
  return !ea && !eb && ra == rb;
}

std::string outputOverInput(const std::vector<NamedFile>& outputs,
                            const std::vector<NamedFile>& inputs) {
  for (const NamedFile& out : outputs) {
    if (out.path.empty()) continue;
    struct stat st {};
    if (::stat(out.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
    // An output's `what` is joined to its path without a blank, as in "--record=a.rec", while an
    // input's gets one.
    for (const NamedFile& in : inputs)
      if (sameFile(out.path, in.path))
        return out.what + printable(out.path) + " is " + in.what + " " + printable(in.path) +
               ": an output never overwrites an input";
  }
  return {};
}

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& error) {
  OutputFile out;
  if (!out.open(path, error)) return false;
  out.write(bytes.data(), bytes.size());  // commit names a failure
  return out.commit(error);
}

}  // namespace qor
