#pragma once
// A file the programs read whole (a recording, the settings file, a font, a
// world source): opened without blocking, so a FIFO never holds the program,
// refused unless it is a regular file, and read with a bound that fits its
// kind, so an endless or huge file is refused instead of filling memory.
#include <cstddef>
#include <string>

namespace qor {

// The whole of `path` in `bytes`. False with `error` set to "cannot read
// `what` PATH: reason" (one line, no program name) for a missing or
// unreadable file, a folder, a FIFO, a device, or one longer than `limit`
// bytes. `what` names the kind: "the recording", "the settings file".
bool readRegularFile(const std::string& path, size_t limit, const std::string& what,
                     std::string& bytes, std::string& error);

// Opens `path` for reading without blocking and checks that it is a regular
// file: the descriptor (blocking again), or -1 with `error` set as above.
int openRegularFile(const std::string& path, const std::string& what, std::string& error);

// A size in the messages: "16 MB", "10869 bytes".
std::string sizeText(size_t bytes);

}  // namespace qor
