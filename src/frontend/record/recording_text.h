#pragma once
// The words and lines of a recording's text, shared by its reader and
// writer (recording_format.cpp), the recording host and the replay.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/record/recording.h"

namespace qor::recording_text {

std::string base64(std::string_view bytes);
std::optional<std::string> unbase64(const std::string& text);
// A word of a line: as it is when it holds only plain visible characters,
// else in double quotes with \" \\ and \xHH.
std::string quoted(const std::string& s);
// A line's words, quoted ones unquoted; false for a broken quote.
bool splitWords(const std::string& line, std::vector<std::string>& words);
bool toNumber(const std::string& s, double& v);
bool toLong(const std::string& s, long& v);
// A count of bytes (a file's size, a disk's free space): 64 bits also where
// long has 32 (the web page).
bool toByteCount(const std::string& s, unsigned long long& v);
std::optional<std::string> keyOfName(const std::string& name);
// All of `text` to `fd` (a short write is continued).
bool writeAll(int fd, const std::string& text);
// The PC timer's tick (18.2 a second) of a time of day.
long tickOf(double timeOfDay);
std::string headerLines(const RecordingSetup& s, double start);
std::string fileLine(const RecordedFile& f);
std::string listingLine(const RecordedListing& l);
std::string keyLine(const RecordedKey& k);
std::string stopLineText(const RecordedStop& s);
// The run's end: "last-screen ROW FIELD..." for each row of the .cells
// text, "last-state LINE" for each line of the state's JSON, "end STATUS".
std::string endLines(const std::string& lastScreen, const std::string& lastState, int status);

}  // namespace qor::recording_text
