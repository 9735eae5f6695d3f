#pragma once
// A file the program writes (a dump, a WAV file): all of it or nothing. A
// regular file is written to a temporary file in the same folder, flushed to
// the disk and renamed over the name only when everything was written, so a
// failure (a missing folder, a full disk) leaves no half-written file and
// keeps what was there before. A name that is a device or a FIFO (/dev/null,
// /dev/stdout, a pipe) is written in place; a symbolic link is followed (a
// dangling one creates the file it names). A new file honours the umask, a
// replaced one keeps its mode.
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qor {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // discards what was not committed

  // False with `error` set (one line, no program name) when the file cannot
  // be created.
  bool open(const std::string& path, std::string& error);
  // Writes through the stream; false (and the error kept for commit) when
  // the bytes did not all go.
  bool write(const void* data, size_t size);
  std::FILE* stream() const { return file_; }
  // The file it ends up as: the name given, or the file a link names.
  const std::string& target() const { return path_; }
  // True when the output is a regular file: it can be sought and rewritten.
  bool seekable() const { return !temp_.empty(); }
  // Flushes, syncs, closes and renames into place. False with `error` set
  // when any write, the flush, the sync, the close or the rename failed (the
  // stream's error flag included); the temporary file is then removed and
  // nothing else changed.
  // `previousAs`, when given, gets the file that was there (a regular file)
  // once the new one is whole on the disk, just before the new one takes
  // its place: a failure at any step leaves both as they were.
  bool commit(std::string& error, const std::string& previousAs = {});
  void discard();

 private:
  std::FILE* file_ = nullptr;
  std::string path_;  // where the file ends up (a link's target)
  std::string temp_;  // the temporary file; empty when written in place
  int error_ = 0;     // the first write error
};

// Removes the hidden temporary files (".NAME.XXXXXX", regular, ours) that a
// killed save of `path` left beside it. A writer holds a lock on its
// temporary file while it writes, so one still being written (by another
// game saving the same file) is left alone, and so is one younger than
// `kStaleTemporaryAge` seconds (its writer may not hold the lock yet).
void removeStaleTemporaries(const std::string& path);
inline constexpr int kStaleTemporaryAge = 60;

// The mode a new version of `path` gets: the existing file's, else 0666
// less the umask.
mode_t modeForOutput(const std::string& path);

// Writes `bytes` to `path` through an OutputFile.
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& error);

// A file a run reads or writes, with what it is for the messages: the
// option that names it ("--record=") for an output, a kind ("the world file") for an input.
struct NamedFile {
  std::string what;
  std::string path;
};

// Whether `a` and `b` name the same file: the same device and inode when
// both exist (links followed), else the same path once resolved.
bool sameFile(const std::string& a, const std::string& b);

// The refusal of the first output that is the same file as an input (one
// line, no program name), empty when none is. Only outputs that are regular
// files or do not exist yet count: a device such as /dev/null or a terminal
// may be named as an input and an output at once. Called before anything is
// written, so the input stays as it was.
std::string outputOverInput(const std::vector<NamedFile>& outputs,
                            const std::vector<NamedFile>& inputs);

}  // namespace qor
