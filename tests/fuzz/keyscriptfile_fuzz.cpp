// Any bytes as a key script file: it is read back whole and then parses or
// is refused with a reason, as the program does with --keys-file.
#include <cstdint>
#include <cstdio>
#include <string>

#include "frontend/host/headless/key_script.h"
#include "fuzz_check.h"

using namespace qor;
using qor::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::scratchPath("keys.txt");
  FILE* f = std::fopen(path.c_str(), "wb");
  require(f != nullptr, "write the key script file");
  if (size) std::fwrite(data, 1, size, f);
  require(std::fclose(f) == 0, "close the key script file");

  std::string text, error;
  require(readKeyScriptFile(path, text, error), "a regular file is read");
  require(text == bytes, "the file is read whole");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!parseKeyScript(text, error))
    require(!error.empty() && error.find('\n') == std::string::npos, "a refusal has one line");
  return 0;
}
