#pragma once
// gzip of a few bytes (a world, a tune) for a link: zlib's at its best
// compression natively, the browser's CompressionStream on the page.
#include <string>

namespace qor::tool {

// `in` gzipped into `out`; false when it could not be.
bool gzipBytes(const std::string& in, std::string& out);

}  // namespace qor::tool
