// The sound and start-up bench: runs qor on a pseudo-terminal (the terminal
// host, read back through libvterm) and on the headless host, with the demo
// world and its tune, and prints:
//   - start-up to the first prompt (the MIDI prompt), median of 9 starts,
//   - CPU of the whole process at rest with the MIDI music playing (after a
//     warm-up, by default 30 s), and at rest after M has stopped it,
//   - CPU at rest with music off (chosen so on the configuration screen),
//   - wake-ups a second at rest (per thread) with the music playing, after M
//     stopped it and with music off,
//   - resident, private (anonymous) and peak resident memory in play, with
//     and without music, and the number of threads,
//   - beside them, the synthesizer's own player (the `fluidsynth` command
//     line, when installed) playing the same file with the same SoundFont
//     on the same sound device: CPU, wake-ups, memory,
//   - with --sound-server=PID (pulseaudio, say, with a null sink): the sound
//     server's CPU and wake-ups while QOR's music plays, and beside them
//     `paplay` playing the tune as a WAV file (rendered by qor headless)
//     with the server meanwhile: the two together against QOR and the
//     server,
//   - with --midi-peak: a dense 10 MB MIDI file's peak memory against its
//     steady memory in play,
//   - with --dense-tune=SECONDS: all of it with a dense tune of that length
//     in place of the demo tune (six instruments and the drums, a chord
//     every sixteenth of a second),
//   - the peak memory of a 300 k-key key script's run and of the replay of
//     its recording,
//   - headless speed over ten virtual hours, music on and music off,
//   - how long Q takes to end the program, and its status.
// `bench_music --music-stop[=RUNS]` prints only how soon M (music off) and
// Q (quit) are heard, each RUNS (3) times: on a pulseaudio of the bench's
// own (its null sink kept awake by a silent 10 ms stream, as a sound card's
// sink is), from the write of the key to the last non-silent sample of the
// sink's monitor (less the monitor's record stream's latency as the server
// reports it; the MIDI music's fade-out of a stop included), after 4 s of
// music; through the pulse server's own stream and through SDL's device
// (SDL_AUDIODRIVER=pulseaudio).
// Usage: bench_music [--rest=SECONDS] [--warmup=SECONDS] [--hours=H]
//                    [--hours-music=H] [--starts=N] [--startup-only] [--midi-peak]
//                    [--dense-tune=SECONDS] [--sound-server=PID] [--music-stop[=RUNS]]
//                    [--qor=PATH] [-- QOR OPTIONS...]
// (--hours-music: the virtual hours of the headless run with music, for a
// program too slow to do ten in reasonable time; the speed is a ratio).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/midi_files.h"
#include "support/process_cpu.h"
#include "support/pulse_server.h"
#include "support/sink_listener.h"
#include "support/terminal_pty.h"

namespace {

using qor::pty::monotonicSeconds;
using qor::pty::PtyTerminal;
namespace fs = std::filesystem;

const char* verdict(bool ok) { return ok ? "ok" : "OVER"; }

void settle(PtyTerminal& t, double quiet = 0.1, double limit = 3.0) {
  const double end = monotonicSeconds() + limit;
  while (monotonicSeconds() < end)
    if (t.pump(quiet) == 0) return;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Fields of /proc/PID/smaps_rollup and /proc/PID/status, in kB (or a count).
long procField(pid_t pid, const char* file, const std::string& field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

struct Memory {
  long rssKb = -1, anonKb = -1, threads = -1, peakKb = -1;
};
Memory memoryOf(pid_t pid) {
  return {procField(pid, "smaps_rollup", "Rss"), procField(pid, "smaps_rollup", "Anonymous"),
          procField(pid, "status", "Threads"), procField(pid, "status", "VmHWM")};
}

// CPU share of a core and wake-ups a second of a process over `seconds`.
struct Rest {
  double cpu = -1, wakeups = -1;
  std::string threads;
  double serverCpu = 0, serverWakeups = 0;  // the sound server's meanwhile
};
// The sound server the benches measure beside qor (0: none).
pid_t soundServer = 0;
Rest restOf(PtyTerminal& t, double seconds) {
  Rest r;
  const auto s0 = qor::test::threadSwitches(t.pid());
  const auto server0 = qor::test::threadSwitches(soundServer);
  const double serverCpu0 = soundServer > 0 ? qor::test::processCpuSeconds(soundServer) : 0;
  const double c0 = t.childCpuSeconds(), w0 = monotonicSeconds();
  while (monotonicSeconds() - w0 < seconds) t.pump(0.2);
  const double w = monotonicSeconds() - w0;
  r.cpu = (t.childCpuSeconds() - c0) / w * 100.0;
  r.threads = qor::test::wakeupsPerSecond(s0, qor::test::threadSwitches(t.pid()), w, r.wakeups);
  if (soundServer > 0) {
    r.serverCpu = (qor::test::processCpuSeconds(soundServer) - serverCpu0) / w * 100.0;
    qor::test::wakeupsPerSecond(server0, qor::test::threadSwitches(soundServer), w,
                                r.serverWakeups);
  }
  return r;
}

// The SoundFont qor plays with: a --soundfont among the options, else the
// first system one that is there.
std::string soundFontOf(const std::vector<std::string>& options) {
  for (const std::string& o : options)
    if (o.rfind("--soundfont=", 0) == 0) return o.substr(12);
  for (const char* f :
       {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
        "/usr/share/sounds/sf2/TimGM6mb.sf2"})
    if (fs::exists(f)) return f;
  return {};
}

struct Bench {
  std::string qor;
  std::vector<std::string> options;
  fs::path dir;

  std::vector<std::string> command(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> c{qor};
    c.insert(c.end(), options.begin(), options.end());
    c.insert(c.end(), extra.begin(), extra.end());
    c.push_back("DEMO");
    return c;
  }

  // Seconds from the start of the process to the MIDI prompt on screen.
  double startup() const {
    PtyTerminal t(25, 80);
    const double t0 = monotonicSeconds();
    t.spawn(command(), dir.string());
    double seen = -1;
    const double end = t0 + 10;
    while (monotonicSeconds() < end) {
      t.pump(0.0005);
      if (t.screenText().find("-->") != std::string::npos) {
        seen = monotonicSeconds() - t0;
        break;
      }
    }
    t.send("\x03");
    t.waitExit(5);
    return seen;
  }

  // To the first board with MIDI music on or off. False with a message.
  bool play(PtyTerminal& t, bool music, const std::string& midi = "DEMO") const {
    t.spawn(command(), dir.string());
    if (!t.waitForText("Enter MIDI File Name", 10)) return fail(t, "no MIDI prompt");
    settle(t);
    t.send(midi + "\r");
    if (!t.waitForText("Press any key to start QOR", 5)) return fail(t, "no title screen");
    settle(t);
    t.send(" ");
    if (!t.waitForText("Game controller", 3)) return fail(t, "no configuration screen");
    const char* answers[][2] = {{"k", "Video mode"},
                                {"c", "MIDI Music"},
                                {music ? "y" : "n", "PC Speaker"},
                                {music ? "n" : "y", nullptr},
                                {" ", nullptr}};
    for (auto& a : answers) {
      t.send(a[0]);
      if (a[1] && !t.waitForText(a[1], 3)) return fail(t, a[1]);
    }
    if (!t.waitForText("Health", 5)) return fail(t, "no sidebar");
    settle(t);
    return true;
  }

  static bool fail(PtyTerminal& t, const char* what) {
    std::fprintf(stderr, "bench_music: %s:\n%s", what, t.screenText().c_str());
    return false;
  }

  // CPU share of a core of the whole process over `seconds`.
  static double cpuShare(PtyTerminal& t, double seconds) {
    const double c0 = t.childCpuSeconds(), w0 = monotonicSeconds();
    while (monotonicSeconds() - w0 < seconds) t.pump(0.2);
    return (t.childCpuSeconds() - c0) / (monotonicSeconds() - w0) * 100.0;
  }

  // Wall seconds of a headless run of `hours` virtual hours; -1 on failure.
  double headless(bool music, double hours) const {
    std::ostringstream keys;
    keys << "DEMO{Enter}x" << (music ? "kcyn" : "kcny") << "{Enter}{wait " << hours * 3600 << "}q";
    std::string cmd = "cd '" + dir.string() + "' && '" + qor + "' --frontend=headless";
    for (const std::string& o : options) cmd += " '" + o + "'";
    cmd += " --keys='" + keys.str() + "' DEMO >/dev/null 2>&1";
    const double t0 = monotonicSeconds();
    const int rc = std::system(cmd.c_str());
    const double s = monotonicSeconds() - t0;
    return rc == -1 ? -1 : s;
  }
};

}  // namespace

// How soon M and Q are heard (see the top), both ways to the server.
int musicStopBench(const Bench& b, int runs) {
  qor::test::PulseServer server;
  std::string why;
  if (!server.start(b.dir / "pulse", 600, why) || !server.keepAwake()) {
    std::fprintf(stderr, "bench_music: no sound server of its own: %s\n", why.c_str());
    return 1;
  }
  ::setenv("PULSE_SERVER", server.address().c_str(), 1);
  qor::test::SinkListener ear;
  if (!ear.open(server.address(), why)) {
    std::fprintf(stderr, "bench_music: cannot record the sink: %s\n", why.c_str());
    return 1;
  }
  std::printf("QOR music stop (qor %s): key to the last audible sample at the sink\n",
              b.qor.c_str());
  for (const bool sdl : {false, true}) {
    if (sdl)
      ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    else
      ::unsetenv("SDL_AUDIODRIVER");
    for (const char* key : {"m", "q"}) {
      std::vector<double> ms;
      for (int run = 0; run < runs; ++run) {
        PtyTerminal t(25, 80);
        if (!b.play(t, true)) return 1;
        const double w0 = monotonicSeconds();
        while (monotonicSeconds() - w0 < 4.0) t.pump(0.2);
        ear.arm();
        const double t0 = monotonicSeconds();
        t.send(key);
        const double w1 = monotonicSeconds();
        while (monotonicSeconds() - w1 < 3.0) t.pump(0.2);
        if (ear.last() < 0) {
          std::fprintf(stderr, "bench_music: no music reached the sink\n");
          return 1;
        }
        ms.push_back((ear.last() - t0) * 1000.0);
        if (t.waitExit(0.1) < 0) {
          t.send("\x03");
          t.waitExit(5);
        }
      }
      std::printf("  %-26s %s  median %.1f ms  max %.1f ms (%d runs)\n",
                  sdl ? "SDL's device (pulseaudio)" : "the pulse server's stream",
                  *key == 'm' ? "M (music off)" : "Q (quit)     ", median(ms),
                  *std::max_element(ms.begin(), ms.end()), runs);
      std::fflush(stdout);
    }
  }
  ::unsetenv("SDL_AUDIODRIVER");
  ::unsetenv("PULSE_SERVER");
  return 0;
}

int main(int argc, char** argv) {
  double rest = 30.0, warmup = 5.0, hours = 10.0, hoursMusic = 10.0;
  int starts = 9;
  bool startupOnly = false, midiPeak = false;
  int stopRuns = 0;
  double denseTune = 0;
  Bench b;
  b.qor = std::string(QOR_BINARY_DIR) + "/qor";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--rest=", 0) == 0)
      rest = std::max(1.0, std::atof(a.c_str() + 7));
    else if (a.rfind("--warmup=", 0) == 0)
      warmup = std::max(0.0, std::atof(a.c_str() + 9));
    else if (a.rfind("--hours=", 0) == 0)
      hours = std::max(0.001, std::atof(a.c_str() + 8));
    else if (a.rfind("--hours-music=", 0) == 0)
      hoursMusic = std::max(0.001, std::atof(a.c_str() + 14));
    else if (a.rfind("--qor=", 0) == 0)
      b.qor = a.substr(6);
    else if (a.rfind("--starts=", 0) == 0)
      starts = std::max(1, std::atoi(a.c_str() + 9));
    else if (a == "--startup-only")
      startupOnly = true;
    else if (a == "--music-stop")
      stopRuns = 3;
    else if (a.rfind("--music-stop=", 0) == 0)
      stopRuns = std::max(1, std::atoi(a.c_str() + 13));
    else if (a == "--midi-peak")
      midiPeak = true;
    else if (a.rfind("--sound-server=", 0) == 0)
      soundServer = static_cast<pid_t>(std::atoi(a.c_str() + 15));
    else if (a.rfind("--dense-tune=", 0) == 0)
      denseTune = std::max(1.0, std::atof(a.c_str() + 13));
    else if (a == "--") {
      for (++i; i < argc; ++i) b.options.emplace_back(argv[i]);
    } else {
      std::fprintf(stderr,
                   "usage: bench_music [--rest=S] [--warmup=S] [--hours=H] [--hours-music=H] "
                   "[--qor=PATH] [--sound-server=PID] [--music-stop[=RUNS]] [-- QOR OPTIONS]\n");
      return 2;
    }
  }
  const fs::path worlds = fs::path(b.qor).parent_path() / "worlds";
  char tmpl[] = "/tmp/qor-bench-music-XXXXXX";
  b.dir = mkdtemp(tmpl);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{b.dir};
  for (const char* f : {"DEMO.QOR", "DEMO.MID"}) fs::copy_file(worlds / f, b.dir / f);
  if (denseTune > 0) {
    fs::remove(b.dir / "DEMO.MID");
    std::ofstream(b.dir / "DEMO.MID", std::ios::binary) << qor::test::midi::denseTune(denseTune);
  }
  if (stopRuns > 0) return musicStopBench(b, stopRuns);

  std::printf(
      "QOR music bench (qor %s%s)\n", b.qor.c_str(),
      denseTune > 0
          ? (", a dense tune of " + std::to_string(static_cast<int>(denseTune)) + " s").c_str()
          : "");
  std::fflush(stdout);

  // 1. Start-up.
  std::vector<double> startMs;
  for (int i = 0; i < starts; ++i) {
    startMs.push_back(b.startup() * 1000.0);
    // What a start leaves running for a while (a sound server the sound
    // library tried to start, say) should not weigh on the next one.
    usleep(300000);
  }
  const double startMedian = median(startMs);
  std::printf(
      "  start-up to the first prompt   median %.1f ms of %d (min %.1f, max %.1f)   goal "
      "< 30 ms: %s\n",
      startMedian, starts, *std::min_element(startMs.begin(), startMs.end()),
      *std::max_element(startMs.begin(), startMs.end()), verdict(startMedian < 30));
  std::fflush(stdout);
  if (startupOnly) return 0;

  // 2. Play with music: rest, M, rest, Q.
  double musicCpu = -1, stoppedCpu = -1, quitMs = -1;
  int quitStatus = -1;
  Memory withMusic;
  Rest playing, stopped;
  {
    PtyTerminal t(25, 80);
    if (!b.play(t, true)) return 1;
    const double w0 = monotonicSeconds();
    while (monotonicSeconds() - w0 < warmup) t.pump(0.2);
    playing = restOf(t, rest);
    musicCpu = playing.cpu;
    withMusic = memoryOf(t.pid());
    t.send("m");
    settle(t, 0.5);
    stopped = restOf(t, std::min(rest, 10.0));
    stoppedCpu = stopped.cpu;
    const double q0 = monotonicSeconds();
    t.send("q");
    quitStatus = t.waitExit(10);
    if (quitStatus < 0) {  // an exit screen that waits for a key
      t.send(" ");
      quitStatus = t.waitExit(10);
    }
    quitMs = (monotonicSeconds() - q0) * 1000.0;
  }
  std::printf(
      "  CPU at rest, MIDI playing      %.3f%% of a core over %.0f s (after %.0f s)   goal "
      "< 0.5%%: %s\n",
      musicCpu, rest, warmup, verdict(musicCpu < 0.5));
  std::printf("  CPU at rest, after M stopped   %.3f%% of a core   goal < 0.3%%: %s\n", stoppedCpu,
              verdict(stoppedCpu < 0.3));
  std::printf("    wake-ups, MIDI playing       %.1f a second (%s)\n", playing.wakeups,
              playing.threads.c_str());
  if (soundServer > 0)
    std::printf("    the sound server meanwhile   %.3f%% of a core, %.1f wake-ups a second\n",
                playing.serverCpu, playing.serverWakeups);
  std::printf("    wake-ups, after M stopped    %.1f a second (%s)   goal <= 19: %s\n",
              stopped.wakeups, stopped.threads.c_str(), verdict(stopped.wakeups <= 19));
  std::printf("  Q with music                   status %d after %.0f ms\n", quitStatus, quitMs);
  std::fflush(stdout);

  // 3. Play without music.
  double offCpu = -1;
  Memory noMusic;
  Rest off;
  {
    PtyTerminal t(25, 80);
    if (!b.play(t, false)) return 1;
    settle(t, 0.5);
    off = restOf(t, std::min(rest, 10.0));
    offCpu = off.cpu;
    noMusic = memoryOf(t.pid());
    t.send("\x03");
    t.waitExit(5);
  }
  std::printf("  CPU at rest, music off         %.3f%% of a core   goal < 0.3%%: %s\n", offCpu,
              verdict(offCpu < 0.3));
  std::printf("    wake-ups, music off          %.1f a second (%s)   goal <= 19: %s\n", off.wakeups,
              off.threads.c_str(), verdict(off.wakeups <= 19));
  std::printf(
      "  memory in play, no MIDI        RSS %.1f MB, private (anonymous) %.1f MB, %ld "
      "threads   goal < 8 MB: %s\n",
      noMusic.rssKb / 1024.0, noMusic.anonKb / 1024.0, noMusic.threads,
      verdict(noMusic.anonKb >= 0 && noMusic.anonKb < 8 * 1024));
  std::printf(
      "  memory in play, MIDI playing   RSS %.1f MB, private (anonymous) %.1f MB, peak RSS %.1f "
      "MB, %ld threads   goal < 40 MB: %s\n",
      withMusic.rssKb / 1024.0, withMusic.anonKb / 1024.0, withMusic.peakKb / 1024.0,
      withMusic.threads, verdict(withMusic.anonKb >= 0 && withMusic.anonKb < 40 * 1024));
  std::fflush(stdout);

  // The synthesizer's own player on the same file, SoundFont and device
  // (the tune given ten times: it does not loop by itself).
  const std::string font = soundFontOf(b.options);
  if (fs::exists("/usr/bin/fluidsynth") && !font.empty()) {
    PtyTerminal t(25, 80);
    std::vector<std::string> c{
        "/usr/bin/fluidsynth", "-q", "-n", "-i", "-r", "48000", "-g", "0.5", font};
    for (int i = 0; i < 10; ++i) c.push_back("DEMO.MID");
    t.spawn(c, b.dir.string());
    const double w0 = monotonicSeconds();
    while (monotonicSeconds() - w0 < warmup) t.pump(0.2);
    const Rest peer = restOf(t, rest);
    const Memory m = memoryOf(t.pid());
    std::printf(
        "  fluidsynth playing DEMO.MID    %.3f%% of a core, %.1f wake-ups a second (%s); RSS "
        "%.1f MB, private %.1f MB   (SoundFont %s)\n",
        peer.cpu, peer.wakeups, peer.threads.c_str(), m.rssKb / 1024.0, m.anonKb / 1024.0,
        font.c_str());
    std::printf("    qor against it               CPU %.2f x, private memory %.2f x\n",
                musicCpu / peer.cpu,
                static_cast<double>(withMusic.anonKb) / static_cast<double>(m.anonKb));
    t.send("\x03");
    kill(t.pid(), SIGTERM);
    t.waitExit(5);
    std::fflush(stdout);
  }

  // The tune as a WAV file played by the sound server's own player.
  if (soundServer > 0 && fs::exists("/usr/bin/paplay")) {
    std::ostringstream keys;
    keys << "DEMO{Enter}xkcyn{Enter}{wait " << warmup + rest + 5 << "}q";
    std::string cmd = "cd '" + b.dir.string() + "' && '" + b.qor + "' --frontend=headless";
    for (const std::string& o : b.options) cmd += " '" + o + "'";
    cmd += " --audio=wav:tune.wav --keys='" + keys.str() + "' DEMO >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) {
      PtyTerminal t(25, 80);
      t.spawn({"/usr/bin/paplay", "tune.wav"}, b.dir.string());
      const double w0 = monotonicSeconds();
      while (monotonicSeconds() - w0 < warmup) t.pump(0.2);
      const Rest peer = restOf(t, rest);
      std::printf(
          "  paplay playing the tune's WAV  %.3f%% of a core, %.1f wake-ups a second; the sound "
          "server %.3f%%, %.1f a second\n",
          peer.cpu, peer.wakeups, peer.serverCpu, peer.serverWakeups);
      const double qorCpu = musicCpu + playing.serverCpu, peerCpu = peer.cpu + peer.serverCpu;
      const double qorWake = playing.wakeups + playing.serverWakeups,
                   peerWake = peer.wakeups + peer.serverWakeups;
      std::printf(
          "    qor and the server against them  CPU %.2f x, wake-ups %.2f x   goal <= 3 x: %s\n",
          qorCpu / peerCpu, qorWake / peerWake,
          verdict(qorCpu <= 3 * peerCpu && qorWake <= 3 * peerWake));
      kill(t.pid(), SIGTERM);
      t.waitExit(5);
      std::fflush(stdout);
    }
  }

  if (midiPeak) {
    // A dense 10 MB file: the most memory the program takes while it
    // loads and starts the tune, against what it keeps in play.
    std::ofstream(b.dir / "DENSE.MID", std::ios::binary) << qor::test::midi::dense(10u << 20);
    PtyTerminal t(25, 80);
    if (!b.play(t, true, "DENSE")) return 1;
    const double w0 = monotonicSeconds();
    while (monotonicSeconds() - w0 < warmup) t.pump(0.2);
    const Memory m = memoryOf(t.pid());
    const double ratio = static_cast<double>(m.peakKb) / static_cast<double>(m.rssKb);
    std::printf(
        "  dense 10 MB MIDI file          peak RSS %.1f MB, RSS in play %.1f MB (private %.1f "
        "MB): %.2f x   goal <= 1.3 x: %s\n",
        m.peakKb / 1024.0, m.rssKb / 1024.0, m.anonKb / 1024.0, ratio, verdict(ratio <= 1.3));
    t.send("\x03");
    t.waitExit(5);
    std::fflush(stdout);
  }

  // 5. A long replay: 300 k keys recorded from a key script, played again;
  // the peak memory of each run (a replay reads its recording as it goes).
  {
    std::ofstream keys(b.dir / "long.keys");
    keys << "DEMO{Enter} kcnn ";
    for (int i = 0; i < 150000; ++i) keys << "{Right}{Left}";
    keys << "q";
  }
  const auto peakOf = [&](const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(b.dir.c_str()) != 0) _exit(127);
      std::vector<char*> words;
      words.push_back(const_cast<char*>(b.qor.c_str()));
      for (const std::string& a : args) words.push_back(const_cast<char*>(a.c_str()));
      words.push_back(nullptr);
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execv(b.qor.c_str(), words.data());
      _exit(127);
    }
    int status = 0;
    struct rusage use {};
    if (pid < 0 || wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      return -1.0;
    return static_cast<double>(use.ru_maxrss) / 1024.0;
  };
  const double scriptPeak = peakOf({"--frontend=headless", "--audio=none", "--keys-file=long.keys",
                                    "--record=long.rec", "DEMO"});
  const double replayPeak = peakOf({"--frontend=headless", "--audio=none", "--replay=long.rec"});
  std::printf(
      "  300 k keys: the key script's run peak RSS %.1f MB; its recording replayed %.1f MB   "
      "goal < 15 MB: %s\n",
      scriptPeak, replayPeak, verdict(replayPeak > 0 && replayPeak < 15));
  std::fflush(stdout);

  // 4. Headless speed.
  for (const bool music : {true, false}) {
    const double h = music ? hoursMusic : hours;
    const double s = b.headless(music, h);
    const double speed = s > 0 ? h * 3600 / s : -1;
    std::printf(
        "  headless, %5.2f h virtual, music %-3s  %.2f s: %.0f times real time   goal >= "
        "1000: %s\n",
        h, music ? "on" : "off", s, speed, verdict(speed >= 1000));
    std::fflush(stdout);
  }
  return 0;
}
