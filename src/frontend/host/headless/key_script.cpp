/*
 * Turns script text into keys and key texts back into script notation, and loads scripts from
 * disk. KeyScriptReader::next holds the whole grammar, and parseKeyScript just runs it to the end.
 * Waits gather in pendingWait_ until a key takes them, so whatever remains at the end is the
 * trailing wait.
 */
#include "frontend/host/headless/key_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "console/keyboard.h"
#include "frontend/host/key_names.h"
#include "frontend/media/printable_text.h"

namespace qor {

namespace {

const std::map<std::string, std::string>& namedKeys() { return namedPcKeys(); }

}  // namespace

// Braces go first because they would pass the printable test, and names go before codes, so "\r"
// becomes {Enter} and not {#13}. A text that fits no form gives an empty string.
std::string keyScriptName(const std::string& key) {
  if (key == "{") return "{{";
  if (key == "}") return "}}";
  if (key.size() == 1 && key[0] > 32 && key[0] < 127) return key;
  for (const auto& [name, text] : namedKeys())
    if (text == key) return "{" + name + "}";
  if (key.size() == 1) return "{#" + std::to_string(static_cast<uint8_t>(key[0])) + "}";
  if (key.size() == 2 && key[0] == '\0')
    return "{#0," + std::to_string(static_cast<uint8_t>(key[1])) + "}";
  return {};
}

bool KeyScriptReader::next(ScriptKey& key, std::string& error) {
  const std::string& text = text_;
  // Moving to the end of the text makes every later call return false.
  auto fail = [&](size_t pos, const std::string& why) {
    error = "key script, position " + std::to_string(pos + 1) + ": " + why;
    i_ = text.size();
    return false;
  };
  // Consecutive waits add up: "{wait 1}{wait 2}a" gives the key a wait of 3.
  auto give = [&](std::string k) {
    key = {pendingWait_, std::move(k)};
    pendingWait_ = 0;
    return true;
  };
  // Only a {wait} goes round again, and the increment then steps over its closing brace; every
  // other branch returns.
  for (; i_ < text.size(); ++i_) {
    size_t& i = i_;
    const char ch = text[i];
    if (ch == '{') {
      if (i + 1 < text.size() && text[i + 1] == '{') {
        i += 2;
        return give("{");
      }
      const size_t close = text.find('}', i);
      if (close == std::string::npos) return fail(i, "'{' without a closing '}'");
      const std::string name = text.substr(i + 1, close - i - 1);
      if (name.rfind("wait ", 0) == 0) {
        const std::string num = name.substr(5);
        char* end = nullptr;
        const double s = std::strtod(num.c_str(), &end);
        // Written as !(s >= 0) so that NaN, which strtod accepts, is refused as well. The end
        // check refuses a number with anything after it, as "2x".
        if (num.empty() || end != num.c_str() + num.size() || !(s >= 0) || s > 86400)
          return fail(i, "{wait S} needs a number of seconds from 0 to 86400, not '" +
                             printable(num) + "'");
        pendingWait_ += s;
        i = close;
        continue;
      }
      if (name.size() > 1 && name[0] == '#') {
        // {#N}: the key of code N; {#0,N}: the extended key of scan code N.
        const std::string num = name.substr(1);
        // {#72} is the single byte 72, {#0,72} the extended key of scan code 72. A plain {#0} is
        // refused, since a zero byte leads an extended key.
        const bool extended = num.rfind("0,", 0) == 0;
        const std::string digits = extended ? num.substr(2) : num;
        char* end = nullptr;
        const long v = std::strtol(digits.c_str(), &end, 10);
        if (digits.empty() || end != digits.c_str() + digits.size() || v < 0 || v > 255 ||
            (!extended && v == 0))
          return fail(i, "{#N} needs a code from 1 to 255, {#0,N} a scan code from 0 to 255");
        i = close + 1;
        return give(extended ? extendedKey(static_cast<int>(v))
                             : std::string(1, static_cast<char>(v)));
      }
      const auto it = namedKeys().find(name);
      if (it == namedKeys().end()) return fail(i, "unknown key name '{" + printable(name) + "}'");
      i = close + 1;
      return give(it->second);
    }
    if (ch == '}') {
      if (i + 1 < text.size() && text[i + 1] == '}') {
        i += 2;
        return give("}");
      }
      return fail(i, "a lone '}' (write '}}' for a brace)");
    }
    // The cast lets bytes above 127 through, each as a key of its own.
    if (static_cast<unsigned char>(ch) >= 32 && ch != 127) {
      ++i;
      return give(std::string(1, ch));
    }
    return fail(i, "a control character; name the key, as {Enter}");
  }
  // The error is left untouched here, which is how a caller tells the end from a failure.
  return false;
}

std::optional<KeyScript> parseKeyScript(const std::string& text, std::string& error) {
  KeyScript script;
  KeyScriptReader reader(text);
  error.clear();
  for (ScriptKey key; reader.next(key, error);) script.keys.push_back(std::move(key));
  if (!error.empty()) return std::nullopt;
  script.trailingWait = reader.trailingWait();
  return script;
}

bool readKeyScriptFile(const std::string& path, std::string& text, std::string& error) {
  const std::string what = "cannot read the key script " + path + ": ";
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before the type check below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = what + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = what + (S_ISDIR(st.st_mode) ? "a folder" : "not a regular file");
    ::close(fd);
    return false;
  }
  text.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = what + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // Checked before appending, so a file of exactly the limit still passes.
    if (text.size() + static_cast<size_t>(n) > kMaxKeyScriptBytes) {
      error = what + "longer than " + std::to_string(kMaxKeyScriptBytes >> 20) + " MB";
      ::close(fd);
      return false;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace qor
