// Any text as a key script: it parses, or fails with a position inside the
// text; a parsed script holds only key texts a PC gives and waits that a
// day can hold, and the headless host takes it.
#include <cstdint>
#include <string>

#include "console/keyboard.h"
#include "frontend/host/headless/headless_host.h"
#include "frontend/host/headless/key_script.h"
#include "fuzz_check.h"

using namespace qor;
using qor::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto script = parseKeyScript(text, error);
  if (!script) {
    require(error.rfind("key script, position ", 0) == 0, "an error names its position");
    const size_t pos = std::stoul(error.substr(21));
    require(pos >= 1 && pos <= size, "the position lies inside the text");
    require(error.find('\n') == std::string::npos, "an error is one line");
    return 0;
  }
  for (const ScriptKey& k : script->keys) {
    require(k.key.size() == 1 || (k.key.size() == 2 && k.key[0] == '\0'),
            "a key is one character or a zero byte and a scan code");
    require(k.waitBefore >= 0, "waits are not negative");
  }
  require(script->keys.size() <= size, "no more keys than characters");
  HeadlessHost host(0, *script);
  KeyBuffer keys;
  host.pumpInput(keys);
  return 0;
}
