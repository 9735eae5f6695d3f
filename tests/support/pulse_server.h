#pragma once
// A pulse sound server of a test's or a bench's own: a null sink (48 kHz mono
// float, so what a client plays arrives on its monitor unchanged), its
// socket and its state in a folder of the caller's, everything it runs
// under a time limit. Clients find it through PULSE_SERVER (see env()).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace qor::test {

class PulseServer {
 public:
  static constexpr const char* kSink = "qor_null";

  PulseServer() = default;
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;
  ~PulseServer() {
    stopRecording();
    stopKeepingAwake();
    stop();
  }

  // Starts it with its files in `dir` and waits (at most 10 s) until it
  // answers; false with `why` when it cannot run here.
  bool start(const std::filesystem::path& dir, int limitSeconds, std::string& why) {
    if (::access("/usr/bin/pulseaudio", X_OK) != 0 || ::access("/usr/bin/pactl", X_OK) != 0) {
      why = "pulseaudio and pactl are not installed (tools/install-deps.sh test)";
      return false;
    }
    dir_ = dir;
    std::filesystem::create_directories(dir / "runtime");
    ::chmod((dir / "runtime").c_str(), 0700);
    socket_ = (dir / "runtime" / "native").string();
    const std::string log = (dir / "server.log").string();
    const std::vector<std::string> argv{
        "/usr/bin/timeout",
        "-s",
        "KILL",
        std::to_string(limitSeconds),
        "/usr/bin/pulseaudio",
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--use-pid-file=no",
        "--high-priority=no",
        "--realtime=no",
        "--log-target=stderr",
        std::string("--load=module-null-sink sink_name=") + kSink +
            " rate=48000 channels=1 format=float32le",
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
    const std::string home = dir.string(), runtime = (dir / "runtime").string();
    timeout_ = ::fork();
    if (timeout_ == 0) {
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
      ::unsetenv("DISPLAY");
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      std::FILE* f = std::fopen(log.c_str(), "w");
      if (f) {
        ::dup2(fileno(f), 1);
        ::dup2(fileno(f), 2);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    if (timeout_ < 0) {
      why = "cannot fork";
      return false;
    }
    for (int i = 0; i < 200; ++i) {
      if (pactl("info >/dev/null 2>&1") == 0) return true;
      int status = 0;
      if (::waitpid(timeout_, &status, WNOHANG) == timeout_) {
        timeout_ = -1;
        why = "pulseaudio did not start: " + lastLines(log);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why = "pulseaudio did not answer in 10 s: " + lastLines(log);
    stop();
    return false;
  }

  void stop() {
    if (timeout_ <= 0) return;
    ::kill(timeout_, SIGTERM);  // timeout passes it on to the server
    int status = 0;
    ::waitpid(timeout_, &status, 0);
    timeout_ = -1;
  }

  // What a client sets PULSE_SERVER to.
  std::string address() const { return "unix:" + socket_; }
  // The server itself (timeout's child), for its CPU and wake-ups; 0 when
  // it is not running.
  pid_t serverPid() const {
    if (timeout_ <= 0) return 0;
    std::ifstream children("/proc/" + std::to_string(timeout_) + "/task/" +
                           std::to_string(timeout_) + "/children");
    pid_t pid = 0;
    children >> pid;
    return pid;
  }
  // Runs `pactl ARGS` against this server (5 s at most): its status.
  int pactl(const std::string& args) const {
    const std::string cmd =
        "PULSE_SERVER='" + address() + "' /usr/bin/timeout -s KILL 5 " + "/usr/bin/pactl " + args;
    return std::system(cmd.c_str());
  }
  // Records what the null sink plays (its monitor) into `file`, raw 48 kHz
  // mono floats, in the background until stopRecording() (or 60 s); true
  // once the recorder is connected.
  bool record(const std::filesystem::path& file) {
    const std::string target = std::string(kSink) + ".monitor", address = this->address();
    const std::string path = file.string();
    recorder_ = ::fork();
    if (recorder_ == 0) {
      ::setenv("PULSE_SERVER", address.c_str(), 1);
      ::execl("/usr/bin/timeout", "timeout", "-s", "KILL", "60", "/usr/bin/parec", "--raw",
              "--format=float32le", "--channels=1", "--rate=48000", "--latency-msec=5", "-d",
              target.c_str(), path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (recorder_ < 0) return false;
    for (int i = 0; i < 200; ++i) {
      const std::string out = (dir_ / "outputs.txt").string();
      if (pactl("list short source-outputs >'" + out + "' 2>/dev/null") == 0 &&
          std::filesystem::file_size(out) > 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void stopRecording() { end(recorder_); }
  // A null sink sleeps in blocks of up to two seconds while nothing plays,
  // and a new stream waits for the block's end, where a sound card's sink
  // starts it at once: a silent stream with 10 ms of latency (60 s at most)
  // keeps it awake as a card's would be for streams that come and go.
  // True once the sink has taken the stream's latency (at the end of the
  // block it slept in).
  bool keepAwake() {
    const std::string address = this->address();
    awake_ = ::fork();
    if (awake_ == 0) {
      ::setenv("PULSE_SERVER", address.c_str(), 1);
      ::execl("/usr/bin/timeout", "timeout", "-s", "KILL", "60", "/usr/bin/pacat", "--raw",
              "--format=float32le", "--channels=1", "--rate=48000", "--latency-msec=10",
              "/dev/zero", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (awake_ < 0) return false;
    for (int i = 0; i < 200; ++i) {
      if (sinkInputs("pacat") == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void stopKeepingAwake() { end(awake_); }

  // How many streams of `application` play into it now (-1: no answer).
  int sinkInputs(const std::string& application = "QOR") const {
    const std::string out = (dir_ / "inputs.txt").string();
    if (pactl("list sink-inputs >'" + out + "' 2>/dev/null") != 0) return -1;
    std::ifstream in(out);
    int n = 0;
    const std::string name = "application.name = \"" + application + "\"";
    for (std::string line; std::getline(in, line);)
      if (line.find(name) != std::string::npos) ++n;
    return n;
  }

 private:
  static void end(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);  // timeout passes it on
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
  }
  static std::string lastLines(const std::string& file) {
    std::ifstream in(file);
    std::string all, line;
    while (std::getline(in, line)) all = line;  // the last line says why
    return all;
  }

  std::filesystem::path dir_;
  std::string socket_;
  pid_t timeout_ = -1;
  pid_t recorder_ = -1;
  pid_t awake_ = -1;
};

}  // namespace qor::test
