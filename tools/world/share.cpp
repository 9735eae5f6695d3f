/*
 * Packs a world file for the web page in one of two ways: as a link that carries it after the "#",
 * or as a copy of the page with the world written inside. Both check their input before building
 * anything, share one base64url encoder, and on failure return false with only the error text set.
 * The link gzips its data first; the page holds the raw bytes encoded.
 */
#include "share.h"

#include <cctype>
#include <cstdint>
#include <filesystem>

#include "gzip_bytes.h"

namespace qor::tool {

namespace {

// RFC 4648's URL-safe alphabet, without padding.
std::string base64url(const std::string& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t bits = 0;
  int held = 0;
  for (const char c : bytes) {
    // The cast keeps a byte of 0x80 or more from sign-extending over the bits still held. Old bits
    // fall off the top harmlessly, since at most 12 are ever pending.
    bits = bits << 8 | static_cast<uint8_t>(c);
    held += 8;
    while (held >= 6) {
      held -= 6;
      out += kDigits[(bits >> held) & 63];
    }
  }
  // Two or four bits can be left over; zeros on the right fill the last digit. The single byte
  // 0xFF gives "_" and then 48, "w".
  if (held > 0) out += kDigits[(bits << (6 - held)) & 63];
  return out;
}

}  // namespace

bool worldLink(const std::string& bytes, const ShareRequest& request, std::string& link,
               std::string& error) {
  if (bytes.size() > kMaxSharedBytes) {
    error = "it is " + std::to_string(bytes.size()) + " bytes; a world file is 10869 (at most " +
            std::to_string(kMaxSharedBytes) + " are shared)";
    return false;
  }
  if (request.music.value_or(false) && request.tune.empty()) {
    error = "music on needs a tune (a MIDI file) to go with the world";
    return false;
  }
  if (request.tune.size() > kMaxSharedTune) {
    error = "the tune is " + std::to_string(request.tune.size()) +
            " bytes; a link carries at most " + std::to_string(kMaxSharedTune);
    return false;
  }
  std::string packed, tune;
  // An empty tune is not compressed, because gzip would turn it into a non-empty header and
  // trailer and the test for a tune below would pass.
  if (!gzipBytes(bytes, packed) || (!request.tune.empty() && !gzipBytes(request.tune, tune))) {
    error = "zlib could not compress it";
    return false;
  }
  const std::string name = request.name.empty() ? std::string("LINKED") : request.name;
  // The answers, as the page reads them: an empty midi= answers the MIDI
  // file question with nothing (no tune).
  std::string query;
  auto arg = [&query](const std::string& a) { query += (query.empty() ? "" : "&") + a; };
  if (request.music) arg(*request.music ? "midi=" + name + "&music=on" : "midi=&music=off");
  if (request.speaker) arg(std::string("speaker=") + (*request.speaker ? "on" : "off"));
  link = request.page;
  // A page address that already has a query is extended with "&". The arguments must come before
  // the "#", or they would become part of the fragment.
  if (!query.empty()) link += (link.find('?') == std::string::npos ? "?" : "&") + query;
  link += "#world=" + base64url(packed) + "&name=" + name;
  if (!tune.empty() && request.music.value_or(false)) link += "&midi=" + base64url(tune);
  return true;
}

bool worldPage(const std::string& single, const std::string& worldPath, const std::string& bytes,
               std::string& page, std::string& error) {
  static constexpr std::string_view kBlock =
      R"(<script type="application/octet-stream" id="qor-world" data-name="">)";
  const size_t at = single.find(kBlock);
  if (at == std::string::npos) {
    error = single.find(R"(id="qor-world")") != std::string::npos
                ? "that page has a world written in already"
                : "that is not the web page as one file (make web-single makes build-web/qor.html)";
    return false;
  }
  if (bytes.size() > kMaxSharedBytes) {
    error = "it is " + std::to_string(bytes.size()) + " bytes; a world file is 10869";
    return false;
  }
  // The name the game is given: letters, digits, - and _, at most eight.
  std::string name;
  // "my world-2024.qor" becomes "MYWORLD-": the space is dropped without counting towards the
  // eight.
  for (const char c : std::filesystem::path(worldPath).stem().string())
    if (name.size() < 8 && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'))
      name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.empty() || name == "DEMO") name = "SHARED";
  page = single.substr(0, at);
  page += R"(<script type="application/octet-stream" id="qor-world" data-name=")" + name +
          R"(.QOR">)" + base64url(bytes);
  // Only the opening tag was replaced, so the rest of the page, from just after it, follows the
  // encoded world.
  page += single.substr(at + kBlock.size());
  return true;
}

}  // namespace qor::tool
