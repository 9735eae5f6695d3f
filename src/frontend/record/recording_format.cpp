#include "frontend/record/recording.h"

#include <fcntl.h>
#ifndef __EMSCRIPTEN__
#include <openssl/evp.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>

#include "console/console.h"
#include "frontend/host/headless/key_script.h"
#include "frontend/media/input_file.h"
#include "frontend/media/printable_text.h"
#ifdef __EMSCRIPTEN__
#include "frontend/media/web_digest.h"
#else
#include "frontend/record/crypto_library.h"
#endif
#include "frontend/record/recording_text.h"

namespace qor {

// ---------------------------------------------------------------- helpers

#ifdef __EMSCRIPTEN__
// The page has the browser's SHA-256 (for the whole bytes at once).
std::string sha256Hex(std::string_view bytes) { return webSha256Hex(bytes); }

// The whole file is held in memory here whatever keepLimit says; the limit only decides whether
// the bytes are handed back. A negative descriptor or a failed read gives nullopt.
std::optional<FileSum> sumOfFd(int fd, std::string* keep, size_t keepLimit) {
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buf[65536];
  for (;;) {
    // The bytes read so far are the next offset, so a short read simply continues. pread leaves
    // the descriptor's own position alone, so whoever uses it next still reads from where it
    // stood.
    const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  FileSum sum;
  sum.size = bytes.size();
  sum.sha256 = sha256Hex(bytes);
  sum.kept = keep != nullptr && bytes.size() <= keepLimit;
  // The move comes last because the size and digest are taken from the same bytes. Over the limit,
  // `keep` is emptied so that it holds nothing from an earlier call.
  if (keep) *keep = sum.kept ? std::move(bytes) : std::string{};
  return sum;
}

#else
namespace {
// Declared ahead because sha256Hex uses it before its definition.
std::string hex(const unsigned char* digest, unsigned len);
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  return hex(digest, len);
}

namespace {

std::string hex(const unsigned char* digest, unsigned len) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High half first, in lower case: the byte 0xAF gives "af". parseRecording compares digests as
    // text, so the case matters.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace

// The digest is fed block by block, so memory use grows with the kept bytes only, up to keepLimit,
// and not with the file's size.
std::optional<FileSum> sumOfFd(int fd, std::string* keep, size_t keepLimit) {
  if (fd < 0) return std::nullopt;
  // Owned by a unique_ptr so that the early returns below free the context too.
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  FileSum sum;
  sum.kept = keep != nullptr;
  if (keep) keep->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(sum.size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(n));
    sum.size += static_cast<uint64_t>(n);
    if (sum.kept) {
      // The total already includes this block, so a file of exactly keepLimit bytes is still kept.
      // Once over, `kept` stays false, but reading goes on: size and digest must cover the whole
      // file.
      if (sum.size > keepLimit) {
        sum.kept = false;
        keep->clear();
        // clear() alone would leave the memory reserved for the rest of a large file.
        keep->shrink_to_fit();
      } else {
        keep->append(buf, static_cast<size_t>(n));
      }
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  sum.sha256 = hex(digest, len);
  return sum;
}

#endif

std::optional<FileSum> sumOfFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto sum = sumOfFd(fd);
  ::close(fd);
  return sum;
}

// The text must read back as the same double, or times would shift each time a recording is read
// and written again.
std::string exactNumber(double v) {
  char buf[64];
#ifdef __EMSCRIPTEN__
  // No to_chars for doubles in the page's C++ library: the fewest digits
  // that read back as the same double.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    // Seventeen significant digits are enough for a finite double, so the loop finds a match. 0.1
    // stops at the first try; 1234.5 needs five digits.
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
#else
  // Without a precision, to_chars gives the shortest text that reads back exactly. It writes no
  // terminating zero, so r.ptr marks the end.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
#endif
}

namespace recording_text {

#ifdef __EMSCRIPTEN__
std::string base64(std::string_view bytes) { return webBase64(bytes); }
std::optional<std::string> unbase64(const std::string& text) { return webUnbase64(text); }

#else
std::string base64(std::string_view bytes) {
  // Four characters for each group of three bytes, a started group included, plus one for the zero
  // that EVP_EncodeBlock writes at the end: 4 bytes need 8 + 1. The resize below drops that zero.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

std::optional<std::string> unbase64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are taken off here: "TQ=="
  // decodes to n = 3, and two '=' leave the one byte "M".
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

#endif

// The text cut at each `sep`, as getline gives it: no piece after a last
// `sep`. (Not a string stream: the web page's program would carry all of
// iostreams for it.)
std::vector<std::string> pieces(const std::string& text, char sep) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    // Without a further `sep`, find gives npos, and the minimum turns it into the end of the text.
    // Empty pieces in the middle stay: "a\n\nb\n" gives "a", "" and "b", which keeps
    // parseRecording's line numbers right.
    const size_t end = std::min(text.find(sep, at), text.size());
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// A word of a line: as it is when it holds only plain visible characters,
// else in double quotes with \" \\ and \xHH.
std::string quoted(const std::string& s) {
  // An empty string needs its quotes, or the word would vanish from the line and the count of
  // words would be wrong.
  bool plain = !s.empty();
  for (char ch : s) {
    const auto u = static_cast<uint8_t>(ch);
    if (u <= 32 || u >= 127 || ch == '"' || ch == '\\' || ch == '#') plain = false;
  }
  if (plain) return s;
  std::string out = "\"";
  for (char ch : s) {
    const auto u = static_cast<uint8_t>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (u < 32 || u >= 127) {
      char buf[8];
      // Always two digits, since splitWords takes exactly two after \x. A line break in a name
      // becomes \x0A and so cannot split the line.
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Splits a line into words (quoted ones unquoted); false on a bad quote.
bool splitWords(const std::string& line, std::vector<std::string>& words) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    std::string w;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char ch = line[i++];
        if (ch == '"') {
          closed = true;
          break;
        }
        if (ch != '\\') {
          w += ch;
          continue;
        }
        // A backslash as the last character has nothing to escape, and the quote cannot be closed
        // any more.
        if (i >= line.size()) return false;
        const char e = line[i++];
        if (e == 'x') {
          if (i + 2 > line.size()) return false;
          const std::string hex = line.substr(i, 2);
          char* end = nullptr;
          const long v = std::strtol(hex.c_str(), &end, 16);
          // strtol stops at the first character that is no hex digit, so \x4Z leaves `end` short
          // of the two characters and the line is refused.
          if (end != hex.c_str() + 2) return false;
          w += static_cast<char>(v);
          i += 2;
        } else {
          w += e;
        }
      }
      if (!closed) return false;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
    }
    // An empty quoted word is kept as a word. A closing quote ends its word even with no blank
    // after it: "a"b gives a and b.
    words.push_back(std::move(w));
  }
  return true;
}

// The whole word must be a finite number: "1.5x", "inf" and "nan" are refused. `v` may have been
// changed even when the result is false.
bool toNumber(const std::string& s, double& v) {
#ifdef __EMSCRIPTEN__
  // The page's C++ library has no from_chars for doubles; its strtod reads
  // in the "C" locale, the only one there.
  if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(v);
#else
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc{} && r.ptr == s.data() + s.size() && std::isfinite(v);
#endif
}

// Base ten with an optional minus; a plus sign, blanks, trailing text or a value too large for
// long is refused.
bool toLong(const std::string& s, long& v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

bool toByteCount(const std::string& s, unsigned long long& v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

// Uses the key script's parser, so keys have the same notation in both places. A script is
// accepted only if it is one key with no wait before or after it.
std::optional<std::string> keyOfName(const std::string& name) {
  std::string error;
  const auto script = parseKeyScript(name, error);
  if (!script || script->keys.size() != 1 || script->keys[0].waitBefore != 0 ||
      script->trailingWait != 0)
    return std::nullopt;
  return script->keys[0].key;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes written counts as failure, or the loop could go round for ever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Rounded down, so moments within one tick give the same number: 1.0 s is tick 18, 1.05 s is tick
// 19. RecordingHost::timeOfDay compares these to write a clock line only when the tick has
// changed.
long tickOf(double timeOfDay) { return static_cast<long>(std::floor(timeOfDay * kTimerHz)); }

// The qor-recording line must stay first, because parseRecording accepts no event before it.
std::string headerLines(const RecordingSetup& s, double start) {
  std::string out = "qor-recording " + std::to_string(kRecordingFormat) + "\n";
  out += "version " + quoted(s.programVersion) + "\n";
  out += "host " + quoted(s.host) + "\n";
  out += std::string("clock-source ") + (s.virtualClock ? "virtual" : "real") + "\n";
  out += "start " + exactNumber(start) + "\n";
  out += "tail";
  for (const std::string& w : s.tail) out += " " + quoted(w);
  out += "\n";
  for (const auto& [name, value] : s.options)
    out += "option " + quoted(name) + " " + quoted(value) + "\n";
  if (s.continued)
    out += "continue " + quoted(s.continuedWorld) + " " + base64(*s.continued) + "\n";
  return out;
}

std::string fileLine(const RecordedFile& f) {
  if (f.missing) return "file " + quoted(f.name) + " missing\n";
  return "file " + quoted(f.name) + " size " + std::to_string(f.size) + " sha256 " + f.sha256 +
         "\n";
}

std::string listingLine(const RecordedListing& l) {
  std::string out = "listing " + quoted(l.pattern) + " " + quoted(l.listing.folder) + " " +
                    std::to_string(l.listing.freeBytes);
  for (const std::string& e : l.listing.entries) out.append(" ").append(quoted(e));
  return out + "\n";
}

// A negative poll is written as "-", for a key placed by its time alone.
std::string keyLine(const RecordedKey& k) {
  return "key " + (k.poll < 0 ? std::string("-") : std::to_string(k.poll)) + " " +
         exactNumber(k.at) + " " + quoted(keyScriptName(k.key)) + "\n";
}

// The order of the fields is the order in which parseRecording reads them, and it takes no `kind`
// but "exit" and "script".
std::string stopLineText(const RecordedStop& s) {
  return "stop " + std::to_string(s.poll) + " " + std::to_string(s.read) + " " +
         std::to_string(s.call) + " " + exactNumber(s.at) + " " + s.kind + " " +
         std::to_string(s.status) + "\n";
}

std::string endLines(const std::string& lastScreen, const std::string& lastState, int status) {
  std::string out;
  int row = 1;
  for (const std::string& l : pieces(lastScreen, '\n')) {
    out += "last-screen " + std::to_string(row);
    for (const std::string& f : pieces(l, ' '))
      if (!f.empty()) out.append(" ").append(recording_text::quoted(f));
    out += "\n";
    ++row;
  }
  for (const std::string& l : pieces(lastState, '\n'))
    out += "last-state " + recording_text::quoted(l) + "\n";
  return out + "end " + std::to_string(status) + "\n";
}

}  // namespace recording_text

using namespace recording_text;

// ---------------------------------------------------------------- the format

const RecordedFile* Recording::file(const std::string& name) const {
  // If a name was recorded more than once, the first entry is returned. The pointer is into
  // `files` and is valid only while that vector is unchanged.
  for (const RecordedFile& f : files)
    if (f.name == name) return &f;
  return nullptr;
}

double Recording::elapsed(double timeOfDay) const {
  double d = timeOfDay - start;
  // A time before the start means midnight has passed: from 86390 to 5 is -86385 + 86400 = 15
  // seconds. Only one midnight can be told this way.
  if (d < 0) d += 86400.0;
  return d;
}

double Recording::clockAt(size_t i) const {
  // parseRecording fills in `at` as it reads; a negative one has not been worked out, and the time
  // of day must serve.
  return clocks[i].at >= 0 ? clocks[i].at : elapsed(clocks[i].timeOfDay);
}

double Recording::lastTime() const {
  double t = lastEventAt;
  if (!keys.empty()) t = std::max(t, keys.back().at);
  if (!clocks.empty()) t = std::max(t, clockAt(clocks.size() - 1));
  if (stop) t = std::max(t, stop->at);
  return t;
}

namespace {

// A name that reaches outside the folder the replay runs in: absolute, or
// with a ".." folder (DOS's "\\" separates folders too).
bool outsideFolder(const std::string& name) {
  size_t start = name.find_first_not_of(' ');
  if (start == std::string::npos) return false;
  if (name[start] == '/' || name[start] == '\\') return true;
  std::string part;
  // Goes one step past the end so that the last part is tested too, as in "a/..". Only a part that
  // is exactly ".." counts: "..x" passes, while "a/../b" is refused.
  for (size_t i = start; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (part == "..") return true;
      part.clear();
    } else {
      part += name[i];
    }
  }
  return false;
}

}  // namespace

namespace {

// A clock line's words (after "clock") into `c`, after the clock line
// `before` (null: none). Empty, or what is wrong.
std::string clockOfWords(const std::vector<std::string>& w, const RecordedClock* before,
                         RecordedClock& c) {
  if (!toLong(w[1], c.read) || c.read < 1 || !toNumber(w[2], c.timeOfDay) || c.timeOfDay < 0 ||
      c.timeOfDay >= 86400)
    return "clock needs a reading number and a time of day";
  if (before && c.read < before->read) return "the clock readings go backwards";
  return {};
}

// The seconds from a clock reading `before` to the next, `timeOfDay`: past
// midnight the day wraps; a smaller step back is the clock being set back,
// and no time passed.
double clockStep(double before, double timeOfDay) {
  double step = timeOfDay - before;
  if (step < -43200) step += 86400;
  return std::max(step, 0.0);
}

// A key line's words into `k`, after the key `before` (null: none).
std::string keyOfWords(const std::vector<std::string>& w, const RecordedKey* before,
                       RecordedKey& k) {
  if (w[1] != "-" && (!toLong(w[1], k.poll) || k.poll < 1))
    return "key needs a key poll number (or -)";
  if (!toNumber(w[2], k.at) || k.at < 0) return "key needs a time in seconds";
  const auto key = keyOfName(w[3]);
  if (!key) return "'" + w[3] + "' names no key (key script notation, as {Enter})";
  k.key = *key;
  if (before && (k.at < before->at || (k.poll >= 0 && k.poll < before->poll)))
    return "the keys go backwards";
  return {};
}

// The lines of a file, read through a buffer as they are wanted.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  ~LineReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  // The next line without its line break; `whole` false for a last line
  // that has none. False at the end (or on a read error: `failed`).
  bool next(std::string& line, bool& whole) {
    line.clear();
    for (;;) {
      const size_t nl = buf_.find('\n', at_);
      if (nl != std::string::npos) {
        line.append(buf_, at_, nl - at_);
        at_ = nl + 1;
        whole = true;
        return true;
      }
      line.append(buf_, at_, std::string::npos);
      buf_.clear();
      at_ = 0;
      char chunk[65536];
      ssize_t n = 0;
      do n = fd_ < 0 ? 0 : ::read(fd_, chunk, sizeof chunk);
      while (n < 0 && errno == EINTR);
      if (n < 0) failed = true;
      if (n <= 0) {
        whole = false;
        return !line.empty();
      }
      buf_.assign(chunk, static_cast<size_t>(n));
    }
  }
  bool failed = false;

 private:
  int fd_;
  std::string buf_;
  size_t at_ = 0;
};

// A recording from its lines (`next` gives each, as LineReader::next
// does). With `keepEvents` false its clock lines and keys are checked and
// counted but not kept: a replay reads them from the file as it goes.
std::optional<Recording> parseLines(const std::function<bool(std::string&, bool&)>& next,
                                    bool keepEvents, std::string& error) {
  Recording r;
  int number = 0;
  bool sawHeader = false;
  std::vector<std::pair<int, std::string>> outside;  // file lines outside the folder
  std::optional<RecordedClock> lastClock;
  std::optional<RecordedKey> lastKey;
  // The time of the last clock line: the steps after the first, and the
  // first's time of day (its step counts from the start, which may come
  // later).
  std::optional<double> firstClock;
  double laterSteps = 0;
  auto fail = [&](const std::string& why) {
    error = "recording, line " + std::to_string(number) + ": " + printable(why);
    return std::nullopt;
  };
  std::string line;
  std::vector<std::string> w;
  for (bool whole = true; next(line, whole);) {
    ++number;
    if (!whole) {
      // A last line without its line break was cut short as it was
      // written: the recording is read up to the line before.
      r.cutAtLine = number;
      break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    w.clear();
    if (!splitWords(line, w)) return fail("a quoted word without its closing quote");
    if (w.empty() || w[0][0] == '#') continue;
    const std::string& what = w[0];
    if (!sawHeader) {
      long f = 0;
      if (what != "qor-recording" || w.size() != 2 || !toLong(w[1], f))
        return fail("not a QOR recording (it begins with 'qor-recording 1')");
      if (f != kRecordingFormat)
        return fail("recording format " + w[1] + " (this program reads format " +
                    std::to_string(kRecordingFormat) + ")");
      sawHeader = true;
      continue;
    }
    // A file outside the folder is checked at the end: a continued game
    // names its world by its full path, which the `continue` line gives.
    if (what == "file" && w.size() >= 2 && outsideFolder(w[1])) outside.emplace_back(number, w[1]);
    if (what == "version" && w.size() == 2) {
      r.programVersion = w[1];
    } else if (what == "host" && w.size() == 2) {
      r.host = w[1];
    } else if (what == "clock-source" && w.size() == 2 && (w[1] == "real" || w[1] == "virtual")) {
      r.virtualClock = w[1] == "virtual";
    } else if (what == "start" && w.size() == 2) {
      if (!toNumber(w[1], r.start) || r.start < 0 || r.start >= 86400)
        return fail("start needs a time of day in seconds, 0 to 86400");
    } else if (what == "tail") {
      r.tail.assign(w.begin() + 1, w.end());
      std::string world;
      for (const std::string& t : r.tail) world += (world.empty() ? "" : " ") + t;
      if (outsideFolder(world))
        return fail("the world " + world + " is outside the folder the replay runs in");
    } else if (what == "option" && (w.size() == 2 || w.size() == 3) && !w[1].empty()) {
      // "option NAME" is a switch that was on.
      r.options.emplace_back(w[1], w.size() == 3 ? w[2] : "on");
    } else if (what == "continue" && w.size() == 3) {
      auto bytes = unbase64(w[2]);
      if (!bytes) return fail("the saved game it continues is not base64");
      r.continuedWorld = w[1];
      r.continued = std::move(*bytes);
    } else if (what == "file" && w.size() == 3 && w[2] == "missing") {
      r.files.push_back({w[1], true, 0, {}, {}});
    } else if (what == "file" && w.size() == 6 && w[2] == "size" && w[4] == "sha256") {
      unsigned long long size = 0;
      if (!toByteCount(w[3], size) || w[5].size() != 64) return fail("a bad file line");
      r.files.push_back({w[1], false, static_cast<uint64_t>(size), w[5], {}});
    } else if (what == "file") {
      return fail(
          "a bad file line (it gives the file's size and the SHA-256 of its bytes, or "
          "'missing')");
    } else if (what == "embed" && (w.size() == 2 || w.size() == 3)) {
      auto bytes = unbase64(w.size() == 3 ? w[2] : std::string{});
      if (!bytes) return fail("the embedded bytes of " + w[1] + " are not base64");
      RecordedFile* f = nullptr;
      for (RecordedFile& each : r.files)
        if (each.name == w[1]) f = &each;
      if (f == nullptr) return fail("embedded bytes of " + w[1] + " without its file line");
      if (sha256Hex(*bytes) != f->sha256)
        return fail("the embedded bytes of " + w[1] + " do not match its checksum");
      f->bytes = std::move(bytes);
    } else if (what == "listing" && w.size() >= 4) {
      RecordedListing l;
      l.pattern = w[1];
      l.listing.folder = w[2];
      if (!toByteCount(w[3], l.listing.freeBytes)) return fail("listing needs the free bytes");
      l.listing.entries.assign(w.begin() + 4, w.end());
      r.listings.push_back(std::move(l));
    } else if (what == "clock" && w.size() == 3) {
      RecordedClock c;
      const std::string why = clockOfWords(w, lastClock ? &*lastClock : nullptr, c);
      if (!why.empty()) return fail(why);
      if (lastClock)
        laterSteps += clockStep(lastClock->timeOfDay, c.timeOfDay);
      else
        firstClock = c.timeOfDay;
      lastClock = c;
      ++r.clockCount;
      if (keepEvents) r.clocks.push_back(c);
    } else if (what == "key" && w.size() == 4) {
      RecordedKey k;
      const std::string why = keyOfWords(w, lastKey ? &*lastKey : nullptr, k);
      if (!why.empty()) return fail(why);
      ++r.keyCount;
      lastKey = k;
      if (keepEvents) r.keys.push_back(std::move(k));
    } else if (what == "stop" && w.size() == 7) {
      RecordedStop s;
      long status = 0;
      if (!toLong(w[1], s.poll) || !toLong(w[2], s.read) || !toLong(w[3], s.call) ||
          !toNumber(w[4], s.at) || (w[5] != "exit" && w[5] != "script") || !toLong(w[6], status))
        return fail("a bad stop line");
      s.kind = w[5];
      s.status = static_cast<int>(status);
      r.stop = s;
    } else if (what == "last-screen" && w.size() >= 2) {
      // The rows in their order, each the fields of one .cells line.
      long row = 0;
      const long have =
          r.lastScreen
              ? static_cast<long>(std::count(r.lastScreen->begin(), r.lastScreen->end(), '\n'))
              : 0;
      if (!toLong(w[1], row) || row != have + 1 || row > kRows)
        return fail("the last screen's rows go 1 to 25 in their order");
      // A row of the .cells dump: 80 cells, each its code and attribute
      // as four hex digits.
      if (w.size() != 2 + kCols) return fail("a last-screen row has 80 cells");
      std::string fields;
      for (size_t i = 2; i < w.size(); ++i) {
        if (w[i].size() != 4 ||
            w[i].find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
          return fail("a last-screen cell is four hex digits (code, attribute)");
        fields += (i == 2 ? "" : " ") + w[i];
      }
      r.lastScreen = r.lastScreen.value_or("") + fields + "\n";
    } else if (what == "last-state" && w.size() == 2) {
      r.lastState = r.lastState.value_or("") + w[1] + "\n";
    } else if (what == "end" && w.size() == 2) {
      long status = 0;
      if (!toLong(w[1], status)) return fail("end needs the exit status");
      r.endStatus = static_cast<int>(status);
    } else {
      return fail("unknown event '" + what + "'");
    }
  }
  if (!sawHeader) {
    error = "the recording is empty";
    return std::nullopt;
  }
  // The clock's times after the start, once the start is known (its line
  // may come anywhere): the time since the reading before.
  for (size_t i = 0; i < r.clocks.size(); ++i)
    r.clocks[i].at = (i == 0 ? 0.0 : r.clocks[i - 1].at) +
                     clockStep(i == 0 ? r.start : r.clocks[i - 1].timeOfDay, r.clocks[i].timeOfDay);
  // A continued game names its world by its full path where it was
  // recorded; a replay takes the world of that name in its own folder, and
  // never a file elsewhere.
  if (r.continued && outsideFolder(r.continuedWorld)) {
    const std::string full = r.continuedWorld;
    const size_t cut = full.find_last_of("/\\");
    const std::string leaf = cut == std::string::npos ? full : full.substr(cut + 1);
    if (leaf.empty() || leaf == "." || leaf == "..")
      return fail("the continued world " + full + " names no file");
    for (RecordedFile& f : r.files)
      if (f.name == full) f.name = leaf;
    std::erase_if(outside, [&](const auto& entry) { return entry.second == full; });
    r.continuedWorld = leaf;
  }
  for (const auto& [at, name] : outside) {
    number = at;
    return fail("the file " + name + " is outside the folder the replay runs in");
  }
  if (firstClock) r.lastEventAt = clockStep(r.start, *firstClock) + laterSteps;
  if (lastKey) r.lastEventAt = std::max(r.lastEventAt, lastKey->at);
  return r;
}

}  // namespace

std::optional<Recording> parseRecording(const std::string& text, std::string& error) {
  size_t at = 0;
  return parseLines(
      [&](std::string& line, bool& whole) {
        if (at >= text.size()) return false;
        const size_t nl = text.find('\n', at);
        whole = nl != std::string::npos;
        const size_t end = whole ? nl : text.size();
        line.assign(text, at, end - at);
        at = end + 1;
        return true;
      },
      true, error);
}

std::optional<Recording> loadRecording(const std::string& path, std::string& error,
                                       bool keepEvents) {
  const int fd = openRegularFile(path, "the recording", error);
  if (fd < 0) return std::nullopt;
  LineReader lines(fd);
  size_t bytes = 0;
  bool tooLarge = false;
  auto r = parseLines(
      [&](std::string& line, bool& whole) {
        if (!lines.next(line, whole)) return false;
        bytes += line.size() + 1;
        if (bytes > kLargestRecording) tooLarge = true;
        return !tooLarge;
      },
      keepEvents, error);
  if (lines.failed || tooLarge) {
    error = "cannot read the recording " + printable(path) + ": " +
            (tooLarge ? "it is larger than " + sizeText(kLargestRecording)
                      : std::string(std::strerror(errno)));
    return std::nullopt;
  }
  if (!r) {
    error = printable(path) + ": " + error;
    return std::nullopt;
  }
  if (!keepEvents) r->eventsPath = path;
  return r;
}

// ---------------------------------------------------------------- events

// One kind of event ("clock" or "key") of a recording's file, read as it
// is wanted.
struct RecordedEvents::Cursor {
  Cursor(const std::string& path, const char* what) : lines(openAgain(path)), kind(what) {}
  static int openAgain(const std::string& path) {
    std::string ignored;
    return openRegularFile(path, "the recording", ignored);
  }
  // The words of the next line of its kind; false when none is left (or
  // the file no longer reads as it did: the replay then ends there).
  bool next(std::vector<std::string>& w) {
    bool whole = true;
    while (lines.next(line, whole) && whole) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.compare(0, kind.size(), kind) != 0 || line.size() <= kind.size() ||
          line[kind.size()] != ' ')
        continue;
      w.clear();
      if (splitWords(line, w) && w.size() == (kind == "clock" ? 3u : 4u)) return true;
    }
    return false;
  }
  LineReader lines;
  std::string kind, line;
  bool loaded = false, done = false;
};

RecordedEvents::RecordedEvents(const Recording& rec) : rec_(rec), keysLeft_(rec.keyCount) {
  if (!rec.eventsPath.empty()) {
    clocks_ = std::make_unique<Cursor>(rec.eventsPath, "clock");
    keys_ = std::make_unique<Cursor>(rec.eventsPath, "key");
  } else {
    keysLeft_ = rec.keys.size();
  }
}

RecordedEvents::~RecordedEvents() = default;

const RecordedClock* RecordedEvents::clock() {
  if (!clocks_) {
    if (clockAt_ >= rec_.clocks.size()) return nullptr;
    clock_ = rec_.clocks[clockAt_];
    clock_.at = rec_.clockAt(clockAt_);
    return &clock_;
  }
  if (!clocks_->loaded && !clocks_->done) {
    std::vector<std::string> w;
    RecordedClock c;
    const bool first = clockAt_ == 0;
    if (clocks_->next(w) && clockOfWords(w, first ? nullptr : &clock_, c).empty()) {
      c.at = first ? clockStep(rec_.start, c.timeOfDay)
                   : clock_.at + clockStep(clock_.timeOfDay, c.timeOfDay);
      clock_ = c;
      clocks_->loaded = true;
    } else {
      clocks_->done = true;
    }
  }
  return clocks_->loaded ? &clock_ : nullptr;
}

void RecordedEvents::takeClock() {
  if (!clock()) return;
  ++clockAt_;
  if (clocks_) clocks_->loaded = false;
}

const RecordedKey* RecordedEvents::key() {
  if (!keys_) return keyAt_ < rec_.keys.size() ? &rec_.keys[keyAt_] : nullptr;
  if (!keys_->loaded && !keys_->done) {
    std::vector<std::string> w;
    RecordedKey k;
    if (keys_->next(w) && keyOfWords(w, keyAt_ == 0 ? nullptr : &key_, k).empty()) {
      key_ = std::move(k);
      keys_->loaded = true;
    } else {
      keys_->done = true;
    }
  }
  return keys_->loaded ? &key_ : nullptr;
}

void RecordedEvents::takeKey() {
  if (!key()) return;
  ++keyAt_;
  if (keysLeft_ > 0) --keysLeft_;
  if (keys_) keys_->loaded = false;
}

// Goes through the same line builders as a live recording, so both give the same form of text.
// Clock lines carry only the time of day; `at` is worked out again on reading.
std::string formatRecording(const Recording& r) {
  RecordingSetup s;
  s.programVersion = r.programVersion;
  s.host = r.host;
  s.virtualClock = r.virtualClock;
  s.tail = r.tail;
  s.options = r.options;
  s.continuedWorld = r.continuedWorld;
  s.continued = r.continued;
  std::string out = headerLines(s, r.start);
  for (const RecordedFile& f : r.files) {
    out += fileLine(f);
    // Must come straight after its file line: with a repeated name, parseRecording would otherwise
    // give the bytes to a later entry.
    if (f.bytes) out += "embed " + quoted(f.name) + " " + base64(*f.bytes) + "\n";
  }
  for (const RecordedListing& l : r.listings) out += listingLine(l);
  // Clock lines and keys in the order of the run: a key poll comes after
  // the clock readings made before it, which the numbers alone do not tell,
  // so they go by time.
  size_t c = 0;
  // A merge of two ordered lists, where a reading at the same time as a key goes first. Readings
  // at 1.0 and 2.0 with a key at 1.5 give clock, key, clock; `c` carries on, so no reading is
  // written twice.
  for (const RecordedKey& k : r.keys) {
    for (; c < r.clocks.size() && r.clockAt(c) <= k.at; ++c)
      out += "clock " + std::to_string(r.clocks[c].read) + " " +
             exactNumber(r.clocks[c].timeOfDay) + "\n";
    out += keyLine(k);
  }
  // Readings made after the last key, or all of them when there were no keys.
  for (; c < r.clocks.size(); ++c)
    out += "clock " + std::to_string(r.clocks[c].read) + " " + exactNumber(r.clocks[c].timeOfDay) +
           "\n";
  if (r.stop) out += stopLineText(*r.stop);
  // The last screen and state are written only together with an end status, so those of a run
  // without one are left out.
  if (r.endStatus)
    out += endLines(r.lastScreen.value_or(""), r.lastState.value_or(""), *r.endStatus);
  return out;
}

}  // namespace qor
