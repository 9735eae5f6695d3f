#pragma once
// A file the program writes (a dump, a WAV file): all of it or nothing. A
// regular file is written to a temporary file in the same folder, flushed to
// the disk and renamed over the name only when everything was written, so a
// failure (a missing folder, a full disk) leaves no half-written file and
// keeps what was there before. A name that is a device or a FIFO (/dev/null,
// /dev/stdout, a pipe) is written in place; a symbolic link is followed.
#include <cstdio>
#include <string>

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
  // True when the output is a regular file: it can be sought and rewritten.
  bool seekable() const { return !temp_.empty(); }
  // Flushes, syncs, closes and renames into place. False with `error` set
  // when any write, the flush, the sync, the close or the rename failed (the
  // stream's error flag included); the temporary file is then removed.
  bool commit(std::string& error);
  void discard();

 private:
  std::FILE* file_ = nullptr;
  std::string path_;  // where the file ends up (a link's target)
  std::string temp_;  // the temporary file; empty when written in place
  int error_ = 0;     // the first write error
};

// Writes `bytes` to `path` through an OutputFile.
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& error);

// The other way: all of a file into `out` (without streams, which would be
// a third of the web page's program); false when it cannot be read.
bool readWholeFile(const std::string& path, std::string& out);

}  // namespace qor
