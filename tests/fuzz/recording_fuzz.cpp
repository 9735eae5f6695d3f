// Any text as a recording: reading it never fails other than with a line
// and a reason, and what it reads writes out and reads back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend/record/recording.h"
#include "fuzz_check.h"

using namespace qor;
using qor::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto rec = parseRecording(text, error);
  if (!rec) {
    require(!error.empty(), "a refusal has a reason");
    return 0;
  }
  const std::string written = formatRecording(*rec);
  const auto back = parseRecording(written, error);
  require(back.has_value(), "what is written reads back");
  require(formatRecording(*back) == written, "and writes out the same");
  return 0;
}
