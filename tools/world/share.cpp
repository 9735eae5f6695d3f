#include "share.h"

#include <openssl/evp.h>
#include <zlib.h>

namespace qor::tool {

namespace {

// gzip at the best compression (a world is mostly runs of the same cell).
bool gzipBytes(const std::string& in, std::string& out) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&z, static_cast<uLong>(in.size())) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int r = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return r == Z_STREAM_END;
}

std::string base64url(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

}  // namespace

bool worldLink(const std::string& bytes, const std::string& page, std::string& link,
               std::string& error) {
  if (bytes.size() > kMaxSharedBytes) {
    error = "it is " + std::to_string(bytes.size()) + " bytes; a world file is 10869 (at most " +
            std::to_string(kMaxSharedBytes) + " are shared)";
    return false;
  }
  std::string packed;
  if (!gzipBytes(bytes, packed)) {
    error = "zlib could not compress it";
    return false;
  }
  link = page + "#world=" + base64url(packed);
  return true;
}

}  // namespace qor::tool
