#include "frontend/app/terminal_cast.h"

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "frontend/host/terminal/terminal_host.h"
#include "frontend/media/raster.h"

namespace qor {

namespace {

// Written after each picture's output, never by the host: where one
// picture's bytes end (an OSC no terminal acts on; taken out again).
constexpr char kMark[] = "\033]7731;qor-cast\007";
constexpr size_t kMarkSize = sizeof kMark - 1;

// The terminal's colours 0..15 (ANSI order: black, red, green, yellow,
// blue, magenta, cyan, white, then the bright ones) as the PC's.
std::string vgaTheme() {
  static const int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string palette;
  for (int i = 0; i < 16; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s#%06x", i ? ":" : "",
                  static_cast<unsigned>(kVgaPalette[kPc[i % 8] + (i >= 8 ? 8 : 0)]));
    palette += buf;
  }
  return "{\"fg\": \"#aaaaaa\", \"bg\": \"#000000\", \"palette\": \"" + palette + "\"}";
}

// The length of the UTF-8 sequence that starts with `b` (0: not a lead).
int utf8Length(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

// The asciicast line of an output event: [time, "o", text], the text's
// bytes as a JSON string (bytes that are not UTF-8 as U+FFFD).
std::string castEvent(double seconds, const std::string& bytes) {
  char t[32];
  std::snprintf(t, sizeof t, "[%.6f, \"o\", \"", seconds);
  std::string out = t;
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", b);
      out += esc;
      ++i;
    } else {
      const int n = utf8Length(b);
      bool ok = n > 0 && i + static_cast<size_t>(n) <= bytes.size();
      for (int k = 1; ok && k < n; ++k)
        ok = (static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]) & 0xC0) == 0x80;
      if (ok) {
        out.append(bytes, i, static_cast<size_t>(n));
        i += static_cast<size_t>(n);
      } else {
        out += "\xEF\xBF\xBD";
        ++i;
      }
    }
  }
  return out + "\"]\n";
}

}  // namespace

struct TerminalCast::State {
  int master = -1, slave = -1;
  std::unique_ptr<TerminalHost> host;
  std::thread reader;
  std::mutex lock;
  std::string bytes;          // everything read from the terminal so far
  std::vector<double> marks;  // the time of each mark written
  bool finished = false;

  void read() {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        std::lock_guard<std::mutex> g(lock);
        bytes.append(buf, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return;  // EIO: the terminal's last side is closed
      }
    }
  }

  void mark(double t) {
    marks.push_back(t);
    for (size_t done = 0; done < kMarkSize;) {
      const ssize_t n = ::write(slave, kMark + done, kMarkSize - done);
      if (n > 0)
        done += static_cast<size_t>(n);
      else if (n < 0 && errno != EINTR)
        return;
    }
  }
};

TerminalCast::TerminalCast(Host& inner) : HostLayer(inner), s_(std::make_unique<State>()) {
  struct winsize ws {};
  ws.ws_row = kRows;
  ws.ws_col = kCols;
  if (openpty(&s_->master, &s_->slave, nullptr, nullptr, &ws) != 0)
    throw std::runtime_error("no pseudo-terminal for the cast");
  // The cast is of a terminal of this type; its description comes with
  // ncurses.
  ::setenv("TERM", "xterm-256color", 1);
  s_->reader = std::thread([this] { s_->read(); });
  TerminalConfig config;
  config.inFd = s_->slave;
  config.outFd = s_->slave;
  config.palette = Palette::Terminal;
  config.blink = Blink::Terminal;
  config.handleSignals = false;
  try {
    s_->host = std::make_unique<TerminalHost>(config);
  } catch (...) {
    ::close(s_->slave);
    s_->slave = -1;
    s_->reader.join();
    ::close(s_->master);
    throw;
  }
  s_->mark(0);
}

TerminalCast::~TerminalCast() {
  if (!s_->finished) finish();
}

void TerminalCast::present(const TextScreen& screen, const DisplayState& display) {
  if (s_->host && !s_->finished) {
    s_->host->present(screen, display);
    s_->mark(inner_.now());
  }
  inner_.present(screen, display);
}

std::string TerminalCast::finish() {
  s_->finished = true;
  // The host's goodbye (leaving its page) is not part of the cast.
  s_->host.reset();
  ::close(s_->slave);
  s_->slave = -1;
  s_->reader.join();
  ::close(s_->master);
  s_->master = -1;
  std::string cast = "{\"version\": 2, \"width\": " + std::to_string(kCols) +
                     ", \"height\": " + std::to_string(kRows) +
                     ", \"env\": {\"TERM\": \"xterm-256color\"}, \"theme\": " + vgaTheme() + "}\n";
  // Each mark ends the bytes of the picture of its time; a picture's UTF-8
  // never spans a mark.
  size_t from = 0;
  double lastTime = -1;
  std::string pending;
  for (const double t : s_->marks) {
    const size_t at = s_->bytes.find(kMark, from, kMarkSize);
    if (at == std::string::npos) break;
    pending.append(s_->bytes, from, at - from);
    from = at + kMarkSize;
    if (pending.empty()) continue;
    // Events never go back in time.
    const double when = std::max(t, lastTime);
    cast += castEvent(when, pending);
    lastTime = when;
    pending.clear();
  }
  return cast;
}

}  // namespace qor
