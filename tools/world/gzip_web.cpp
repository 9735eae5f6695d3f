// The page's gzip: the browser's CompressionStream, awaited (the page's
// editor runs with ASYNCIFY).
#include <emscripten.h>

#include <cstdlib>

#include "gzip_bytes.h"

// clang-format off
// `n` bytes at `data` gzipped into memory of malloc's (at *out, its size the
// result); -1 when the browser cannot.
EM_ASYNC_JS(int, qorGzip, (const char* data, int n, char** out), {
  try {
    const stream = new Blob([HEAPU8.slice(data, data + n)]).stream()
      .pipeThrough(new CompressionStream('gzip'));
    const bytes = new Uint8Array(await new Response(stream).arrayBuffer());
    const p = _malloc(bytes.length || 1);
    HEAPU8.set(bytes, p);
    HEAPU32[out >> 2] = p;
    return bytes.length;
  } catch (e) {
    return -1;
  }
});
// clang-format on

namespace qor::tool {

bool gzipBytes(const std::string& in, std::string& out) {
  char* bytes = nullptr;
  const int n = qorGzip(in.data(), static_cast<int>(in.size()), &bytes);
  if (n < 0) return false;
  out.assign(bytes, static_cast<size_t>(n));
  std::free(bytes);
  return true;
}

}  // namespace qor::tool
