#pragma once
// Where the console's sound goes, shared by the hosts (--audio=...).
//
// A host in real time (the terminal) calls openRealtimeAudio once the
// console has handed it its AudioSource (Host::setAudioSource), keeps the
// result while the game runs and destroys it before the source goes away:
//
//   auto: the pulse sound server's own stream where a server answers, else
//         SDL's default device; 48 kHz mono, pulled 10 ms at a time (music
//         alone in far larger pieces, frontend/audio/sound_device.h). When
//         no device opens (no sound card, a remote shell, CI) it falls back
//         to `none`.
//   none: a thread of its own pulls 480 frames every 10 ms of the steady
//         clock and drops them, so the note queue still plays in real time
//         and the game behaves the same, silently.
//   wav:FILE: the same paced thread, writing what it pulls to FILE.
//
// The headless host renders in virtual time as its clock advances;
// openHeadlessAudio hangs a WAV writer on it for wav:FILE, so a scripted run
// gives the same file every time (auto and none: the frames are dropped).
//
// Neither returns null except with `error` set (one line, no program name):
// a WAV file that cannot be created.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/audio_source.h"
#include "frontend/media/output_file.h"

namespace qor {

class HeadlessHost;

enum class AudioMode { Auto, None, Wav };  // Auto: the sound device, else silently paced

struct AudioConfig {
  AudioMode mode = AudioMode::Auto;
  std::string wavFile;  // with AudioMode::Wav
  // Asked as the WAV file is completed: why it must not be kept (it is a
  // file the run came to read, named at a prompt), or empty. The file it
  // would replace then stays as it was.
  std::function<std::string()> refuseKeeping;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;  // stops pulling; completes a WAV file
  // What plays, for messages: "pulse sound server", "SDL device (alsa)",
  // "no sound device", "wav FILE".
  virtual std::string description() const = 0;
  // Ends the output now (as the destructor does) and reports a WAV file
  // that could not be completed. Idempotent.
  virtual bool finish(std::string& /*error*/) { return true; }
  // A sound device was asked for and none opened, so the game plays
  // silently: nothing while the device is still opening, then yes or no.
  virtual std::optional<bool> noDevice() const { return false; }
};

// What a run says when no sound device opened (once, in the window's title
// and on standard error at the end).
inline constexpr const char* kNoSoundDevice = "no sound device: playing silently";

std::unique_ptr<AudioOutput> openRealtimeAudio(const AudioConfig& config, AudioSource& source,
                                               std::string& error);
std::unique_ptr<AudioOutput> openHeadlessAudio(const AudioConfig& config, HeadlessHost& host,
                                               std::string& error);

// A 16-bit mono WAV file at the console's sample rate, written as it goes
// into a temporary file; close() fills in the sizes and puts the file in
// place, or removes it and reports the error (frontend/media/output_file.h). A
// device or FIFO is written in place as a stream, its sizes left at their
// largest.
class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  bool open(const std::string& path, std::string& error,
            std::function<std::string()> refuseKeeping = {});
  void write(const float* samples, int frames);  // clipped to -1..1
  bool close(std::string& error);
  int64_t frames() const { return frames_; }

 private:
  std::unique_ptr<OutputFile> out_;
  std::function<std::string()> refuseKeeping_;
  std::string path_;
  int64_t frames_ = 0;
  bool failed_ = false;
};

}  // namespace qor
