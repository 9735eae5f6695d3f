#pragma once
// Files with DOS's rules on a Unix file system: names and patterns match
// case-insensitively, "\" separates folders like "/".
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

struct Resolved {
  std::string path;          // the real path (the name itself where nothing matched)
  bool exists = false;       // the last component names an existing entry
  bool parentExists = true;  // every folder before it exists
};
Resolved resolveCaseInsensitive(std::string_view name);

struct DirEntry {
  std::string name;
  bool isDir = false;
};
// Entries of `dir` (hidden ones left out) that match the wildcard pattern,
// ignoring case, sorted by name.
std::vector<DirEntry> listMatching(const std::string& dir, const std::string& pattern);

// One entry of the directory listing: the name padded to 8, "." and the
// extension padded to 4 in all (or 4 blanks), then "<DIR> " or 6 blanks; a
// longer name is shown in full and padded to the next 18-column field.
std::string listingEntry(const DirEntry& entry);

struct OpenResult {
  int fd = -1;
  int error = 0;  // the console's file error number, 0 when opened
};
// Opens an existing file read-only, or creates a missing one empty and opens
// that; the file is never written. Only a regular file opens: a folder, FIFO,
// socket or device gives 75 at once (the open never blocks).
OpenResult openForReading(const std::string& name);
// Whether openForReading would create `name`: a name DOS takes, in a folder
// that exists, naming nothing yet.
bool openWouldCreate(const std::string& name);

// The segment half of the error report's address: a stable number for the
// source file of the failing call.
unsigned placeSegment(const std::source_location& where);

}  // namespace qor
