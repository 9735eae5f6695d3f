#pragma once
// OpenSSL's libcrypto (SHA-256 and base64 of recordings), loaded when a
// recording is first written or read rather than at program start: its
// relocations alone took 3.5 ms of every start, and most runs record
// nothing. Included by the recording after <openssl/evp.h>: from there on
// each call below goes through the table cryptoLibrary() fills on first use
// (once per process); a call to a function missing here does not link.
#include <openssl/evp.h>

namespace qor {

#define QOR_CRYPTO_FUNCTIONS(X) \
  X(EVP_Digest)                 \
  X(EVP_sha256)                 \
  X(EVP_MD_CTX_new)             \
  X(EVP_MD_CTX_free)            \
  X(EVP_DigestInit_ex)          \
  X(EVP_DigestUpdate)           \
  X(EVP_DigestFinal_ex)         \
  X(EVP_EncodeBlock)            \
  X(EVP_DecodeBlock)

// `name` is a function and a member name: it cannot stand in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define QOR_CRYPTO_FUNCTION(name) decltype(&::name) name = nullptr;
struct CryptoLibrary {
  QOR_CRYPTO_FUNCTIONS(QOR_CRYPTO_FUNCTION)
};
#undef QOR_CRYPTO_FUNCTION

// The table. Throws std::runtime_error with the reason when the library
// cannot be loaded (the package depends on it, so only a broken system).
const CryptoLibrary& cryptoLibrary();

}  // namespace qor

#ifndef QOR_CRYPTO_TABLE  // the loader itself names the real functions
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#define EVP_Digest (::qor::cryptoLibrary().EVP_Digest)
#define EVP_sha256 (::qor::cryptoLibrary().EVP_sha256)
#define EVP_MD_CTX_new (::qor::cryptoLibrary().EVP_MD_CTX_new)
#define EVP_MD_CTX_free (::qor::cryptoLibrary().EVP_MD_CTX_free)
#define EVP_DigestInit_ex (::qor::cryptoLibrary().EVP_DigestInit_ex)
#define EVP_DigestUpdate (::qor::cryptoLibrary().EVP_DigestUpdate)
#define EVP_DigestFinal_ex (::qor::cryptoLibrary().EVP_DigestFinal_ex)
#define EVP_EncodeBlock (::qor::cryptoLibrary().EVP_EncodeBlock)
#define EVP_DecodeBlock (::qor::cryptoLibrary().EVP_DecodeBlock)
// NOLINTEND(cppcoreguidelines-macro-usage)
#endif
