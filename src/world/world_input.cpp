// What a file named as a world is (world_input.h).
#include "world/world_input.h"

#include <cctype>

#include "world/world_source.h"

namespace qor {

namespace {

bool endsWithNoCase(std::string_view s, std::string_view end) {
  if (s.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[s.size() - end.size() + i])) !=
        std::toupper(static_cast<unsigned char>(end[i])))
      return false;
  return true;
}

// Text as a world source could be: no zero byte and nothing below a blank
// but tabs and line ends.
bool looksLikeText(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
  }
  return true;
}

// What a file that is no world looks like, by the first bytes of the
// formats a world's folder may hold.
std::string lookOf(std::string_view b) {
  auto starts = [&](std::string_view magic) { return b.substr(0, magic.size()) == magic; };
  if (starts("MThd")) return "a MIDI file";
  if (starts(std::string_view("QORSAVE\x1a", 8))) return "a saved game";
  if (starts("qor-recording") || b.find("\nqor-recording ") != std::string_view::npos)
    return "a recording";
  if (starts("\x1f\x8b")) return "gzip-compressed data";
  if (starts("\x89PNG")) return "a PNG picture";
  if (starts(std::string_view("PK\x03\x04", 4))) return "a zip archive";
  if (starts("\x7f"
             "ELF"))
    return "a program";
  if (starts("RIFF")) return "a RIFF file (a sound?)";
  if (starts("%PDF")) return "a PDF document";
  return "";
}

std::string sizeText(size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

bool namesWorldSource(std::string_view name) { return endsWithNoCase(name, ".world"); }
bool namesWorldFile(std::string_view name) { return endsWithNoCase(name, ".QOR"); }

std::string worldFileNameFor(std::string_view name) {
  std::string out(name);
  // The game's own rule is exact: only ".QOR" in capitals is left alone.
  if (!out.ends_with(".QOR") && !namesWorldSource(out)) out += ".QOR";
  return out;
}

WorldInput identifyWorld(std::string_view name, std::string_view bytes) {
  WorldInput in;
  in.fileSize = bytes.size();
  const bool text = looksLikeText(bytes) && !bytes.empty();
  const bool sourceName = namesWorldSource(name);
  SourceError error;
  if ((text || sourceName) && parseWorldSource(bytes, in.world, error)) {
    in.kind = WorldInputKind::source;
    return in;
  }
  const std::string shown(name);
  if (sourceName) {
    in.why = bytes.empty() ? shown + " is an empty world source: it needs its two boards"
                           : formatSourceError(shown, error);
    return in;
  }
  const bool qorName = namesWorldFile(name);
  // A whole world's length is a world whatever its header holds (the game
  // never looks at it); another file named .QOR is one unless it is plainly
  // something else.
  const std::string look = bytes.size() == kWorldFileSize ? std::string() : lookOf(bytes);
  if (look.empty() && (bytes.size() == kWorldFileSize || qorName)) {
    // The game reads any file as a world: a short one as zero-extended, a
    // long one's tail not at all.
    in.kind = WorldInputKind::worldFile;
    in.world = decodeWorldFile(bytes);
    return in;
  }
  const std::string neither = "neither a world file (10869 bytes) nor a world source";
  if (!look.empty())
    in.why = shown + " is " + look + ", " + neither;
  else if (bytes.empty())
    in.why = shown + " is empty, " + neither;
  else if (text)
    in.why = shown + " is a text of " + sizeText(bytes.size()) + ", " + neither + " (" +
             formatSourceError(shown, error) + ")";
  else
    in.why = shown + " (" + sizeText(bytes.size()) + ") is " + neither;
  return in;
}

}  // namespace qor
