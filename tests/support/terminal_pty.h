#pragma once
// A pseudo-terminal read back through libvterm: what a player's terminal
// would show. Starts a program on the pty (forkpty) or hands out the slave
// side to a host in this process, feeds everything written to it into a
// libvterm screen, and answers libvterm's replies back to the program.
// Used by the terminal host's tests and by its bench.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include "console/cp437.h"
#include "support/process_cpu.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qor::pty {

inline double monotonicSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class PtyTerminal {
 public:
  PtyTerminal(int rows, int cols) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &PtyTerminal::onOutput, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    static const VTermScreenCallbacks kCallbacks = [] {
      VTermScreenCallbacks cb{};
      cb.settermprop = &PtyTerminal::onProp;
      return cb;
    }();
    vterm_screen_set_callbacks(screen_, &kCallbacks, this);
    vterm_screen_reset(screen_, 1);
  }
  ~PtyTerminal() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    vterm_free(vt_);
  }
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Start `argv` in `dir` on the pty, with TERM and a UTF-8 locale set, the
  // state folder in `dir`, and the terminal in the shell's usual modes
  // (echo, canonical input).
  void spawn(const std::vector<std::string>& argv, const std::string& dir,
             const std::string& term = "xterm-256color") {
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows_);
    ws.ws_col = static_cast<unsigned short>(cols_);
    const pid_t pid = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      struct rlimit noCore {
        0, 0
      };
      setrlimit(RLIMIT_CORE, &noCore);
      setenv("TERM", term.c_str(), 1);
      setenv("LANG", "C.UTF-8", 1);
      unsetenv("LC_ALL");
      // The terminal host, also where a desktop would give a window.
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      // What it remembers stays in the folder, never the user's.
      setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    pid_ = pid;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }

  // An 8-bit terminal (not UTF-8); before a spawn or openForHost. libvterm
  // counts the two bytes of a UTF-8 character as one column even so, so
  // its first cursor report (a program's question whether the terminal
  // speaks UTF-8) is given as an 8-bit terminal's: one column further.
  void setEightBit() {
    vterm_set_utf8(vt_, 0);
    reportBias_ = 1;
  }

  // A pty for a host in this process: returns the slave fd. A reader
  // thread takes the output as it comes (the host must never block on a
  // full pty) and calls `onFeed` after each piece, with the screen locked.
  int openForHost(std::function<void()> onFeed = {}) {
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows_);
    ws.ws_col = static_cast<unsigned short>(cols_);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0)
      throw std::runtime_error("openpty failed");
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    onFeed_ = std::move(onFeed);
    reader_ = std::thread([this] {
      while (!stop_) {
        struct pollfd p {
          master_, POLLIN, 0
        };
        if (poll(&p, 1, 10) <= 0) continue;
        char buf[65536];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> hold(mutex_);
        vterm_input_write(vt_, buf, static_cast<size_t>(n));
        bytes_ += n;
        if (onFeed_) onFeed_();
      }
    });
    return slave_;
  }
  std::mutex& mutex() { return mutex_; }

  void send(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0)
        done += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR)
        return;
    }
  }

  // A paste as the terminal sends it: in bracket sequences when the program
  // has turned bracketed paste on.
  void paste(std::string_view text) {
    std::unique_lock<std::mutex> hold(mutex_, std::defer_lock);
    if (reader_.joinable()) hold.lock();
    vterm_keyboard_start_paste(vt_);
    send(text);
    vterm_keyboard_end_paste(vt_);
  }

  // The terminal goes away under the program (its window closed): the
  // master side is closed; the screen keeps what it last showed.
  void hangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  // Feed what is readable now into the screen; waits up to `seconds` for the
  // first byte. Returns the bytes read.
  size_t pump(double seconds = 0) {
    if (reader_.joinable()) {  // the reader thread feeds the screen
      struct timespec ts {
        0, static_cast<long>(std::min(seconds, 0.5) * 1e9)
      };
      nanosleep(&ts, nullptr);
      return 0;
    }
    size_t total = 0;
    struct pollfd p {
      master_, POLLIN, 0
    };
    int ms = static_cast<int>(seconds * 1000);
    while (poll(&p, 1, ms) > 0) {
      char buf[65536];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      vterm_input_write(vt_, buf, static_cast<size_t>(n));
      total += static_cast<size_t>(n);
      ms = 0;
    }
    bytes_ += total;
    return total;
  }

  // Pump until `done` holds or `timeout` seconds pass.
  bool waitFor(const std::function<bool()>& done, double timeout = 5.0) {
    const double end = monotonicSeconds() + timeout;
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(mutex_, std::defer_lock);
        if (reader_.joinable()) hold.lock();
        if (done()) return true;
      }
      const double left = end - monotonicSeconds();
      if (left <= 0) return false;
      pump(std::min(left, 0.05));
    }
  }
  bool waitForText(const std::string& text, double timeout = 5.0) {
    return waitFor([&] { return screenText().find(text) != std::string::npos; }, timeout);
  }

  // One row as UTF-8, trailing blanks removed.
  std::string rowText(int row) const {
    std::string out;
    for (int c = 0; c < cols_; ++c) {
      VTermScreenCell cell = this->cell(row, c);
      uint32_t ch = cell.chars[0] ? cell.chars[0] : ' ';
      appendUtf8(out, ch);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  std::string screenText() const {
    std::string all;
    for (int r = 0; r < rows_; ++r) all += rowText(r) + "\n";
    return all;
  }
  VTermScreenCell cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return c;
  }
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  bool cursorVisible() const { return cursorVisible_; }
  bool altScreen() const { return altScreen_; }

  void resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH
  }

  // The exit status, 128 + n for a death by signal n, -1 on timeout.
  int waitExit(double timeout = 5.0) {
    const double end = monotonicSeconds() + timeout;
    for (;;) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        pump(0.05);
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        return -1;
      }
      if (monotonicSeconds() > end) return -1;
      pump(0.01);
    }
  }

  struct termios termiosNow() const {
    struct termios t {};
    tcgetattr(slave_ >= 0 ? slave_ : master_, &t);
    return t;
  }

  // CPU seconds the child has used so far, to the nanosecond (the
  // scheduler's figures: the child keeps running). `mainOnly`: its main
  // thread alone, without helper threads such as the audio output's.
  double childCpuSeconds(bool mainOnly = false) const {
    return qor::test::processCpuSeconds(pid_, mainOnly);
  }

  // The mouse as libvterm reports it to the program (in the mode it asked
  // for): a move to (row, col), counted from 0, and a button press or release.
  void mouseMove(int row, int col) {
    std::lock_guard<std::mutex> hold(mutex_);
    vterm_mouse_move(vt_, row, col, VTERM_MOD_NONE);
  }
  void mouseButton(int button, bool pressed) {
    std::lock_guard<std::mutex> hold(mutex_);
    vterm_mouse_button(vt_, button, pressed, VTERM_MOD_NONE);
  }

  pid_t pid() const { return pid_; }
  int master() const { return master_; }
  long long bytes() const { return bytes_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  static void onOutput(const char* s, size_t len, void* user) {
    auto* self = static_cast<PtyTerminal*>(user);
    std::string_view out(s, len);
    int row = 0, col = 0;
    if (self->reportBias_ != 0 &&
        std::sscanf(std::string(out).c_str(), "\033[%d;%dR", &row, &col) == 2) {
      const std::string biased =
          "\033[" + std::to_string(row) + ";" + std::to_string(col + self->reportBias_) + "R";
      self->reportBias_ = 0;
      self->send(biased);
      return;
    }
    self->send(out);
  }
  static int onProp(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<PtyTerminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = val->boolean;
    if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = val->boolean;
    return 1;
  }

  int rows_, cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  std::atomic<long long> bytes_{0};
  bool cursorVisible_ = true;
  bool altScreen_ = false;
  int reportBias_ = 0;  // added to the next cursor report's column
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::function<void()> onFeed_;
};

}  // namespace qor::pty
