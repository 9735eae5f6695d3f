/*
 * Turns the window's size, its full-screen state and the two volumes into a short text and back.
 * Reading goes from the path through a size limit to parseRemembered, which fills a struct of its
 * own and hands it over only when every line was good. Writing builds the whole text and replaces
 * the file. Names and ranges must agree on both sides, since one bad line makes the reader refuse
 * the whole file.
 */
#include "frontend/app/remembered.h"

#include <cstdlib>

#include "frontend/media/input_file.h"
#include "frontend/media/output_file.h"
#include "frontend/media/printable_text.h"

namespace qor {

namespace {

// The carriage return is among the trimmed characters, so a file with CRLF line ends reads the
// same.
std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// The whole text must be the number: "80x" fails because strtol stops before the x. Empty text
// needs its own test, as strtol then stops at the end as well. A number too long for a long comes
// back as the largest or smallest one and fails the range. `out` is untouched on failure.
bool number(const std::string& v, int lo, int hi, int& out) {
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || end != v.c_str() + v.size() || n < lo || n > hi) return false;
  out = static_cast<int>(n);
  return true;
}

}  // namespace

std::filesystem::path rememberedPath() {
  // A relative XDG_STATE_HOME is ignored, as the XDG rules say.
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "qor" / "state.conf";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local" / "state" / "qor" / "state.conf";
  return {};
}

bool parseRemembered(const std::string& text, const std::string& fileName, Remembered& out,
                     std::string& why) {
  Remembered r;
  // Line by line (a last line without its line end counts too); strings
  // rather than streams, as for the options.
  std::string line;
  size_t at = 0;
  for (int n = 1; at < text.size(); ++n) {
    const size_t end = text.find('\n', at);
    line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // A final line end leaves `at` at the text's size, so no empty extra line is read.
    at = end == std::string::npos ? text.size() : end + 1;
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    const std::string where = fileName + ":" + std::to_string(n) + ": ";
    const size_t eq = t.find('=');
    if (eq == std::string::npos) {
      why = where + "expected \"name = value\"";
      return false;
    }
    const std::string name = trim(t.substr(0, eq)), value = trim(t.substr(eq + 1));
    bool ok = false;
    if (name == "window-size") {
      // "1280x720" splits at index 4 into 1280 and 720; a second x stays in the height and fails
      // there.
      const size_t x = value.find('x');
      ok = x != std::string::npos && number(value.substr(0, x), 1, 65535, r.width) &&
           number(value.substr(x + 1), 1, 65535, r.height);
    } else if (name == "fullscreen") {
      ok = value == "on" || value == "off";
      if (ok) r.fullscreen = value == "on";
    } else if (name == "music-volume" || name == "effects-volume") {
      // A bad number still stores 0 in `r`, but `r` is dropped by the return below.
      int v = 0;
      ok = number(value, 0, 100, v);
      (name == "music-volume" ? r.musicVolume : r.effectsVolume) = v;
    } else {
      why = where + "unknown name '" + printable(name) + "'";
      return false;
    }
    if (!ok) {
      why = where + "bad value for " + name + ": '" + printable(value) + "'";
      return false;
    }
  }
  // When a name is given twice, the later line has won.
  out = r;
  return true;
}

std::string rememberedText(const Remembered& r) {
  std::string out = "# What QOR remembers from the last run; written whole at every end.\n";
  // Values that are not known get no line, so reading the text back leaves them unset.
  if (r.width > 0 && r.height > 0)
    out += "window-size = " + std::to_string(r.width) + "x" + std::to_string(r.height) + "\n";
  if (r.fullscreen) out += std::string("fullscreen = ") + (*r.fullscreen ? "on" : "off") + "\n";
  if (r.musicVolume) out += "music-volume = " + std::to_string(*r.musicVolume) + "\n";
  if (r.effectsVolume) out += "effects-volume = " + std::to_string(*r.effectsVolume) + "\n";
  return out;
}

bool readRemembered(const std::filesystem::path& path, Remembered& out, std::string& why) {
  out = {};
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) return true;
  // Strings rather than streams, as for the options; a FIFO is refused.
  const auto size = std::filesystem::file_size(path, ec);
  // When the size cannot be told, this test is passed over and readRegularFile decides.
  if (!ec && size > 65536) {
    why = path.string() + ": far too long for what it holds";
    return false;
  }
  std::string text, unread;
  if (!readRegularFile(path.string(), 65536, "the remembered settings", text, unread)) {
    why = path.string() + ": cannot be read";
    return false;
  }
  return parseRemembered(text, path.string(), out, why);
}

bool writeRemembered(const std::filesystem::path& path, const Remembered& r, std::string& why) {
  std::error_code ec;
  // A folder that is already there is no error.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    why = "cannot make " + path.parent_path().string() + ": " + ec.message();
    return false;
  }
  return writeWholeFile(path.string(), rememberedText(r), why);
}

}  // namespace qor
