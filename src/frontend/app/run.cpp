#include "frontend/app/run.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/paths.h"
#include "frontend/app/continue_game.h"
#include "frontend/app/frontends.h"
#include "frontend/app/program_setup.h"
#include "frontend/app/save_files.h"
#include "frontend/app/world_sources.h"
#include "frontend/audio/audio_output.h"
#include "frontend/audio/library_log.h"
#include "frontend/host/display_lost.h"
#include "frontend/host/headless/headless_host.h"
#include "frontend/host/volume_keys.h"
#include "frontend/media/dumps.h"
#include "frontend/midi/midi_driver.h"
#if QOR_HAVE_RECORDINGS
#include "frontend/app/recorded_run.h"
#endif
#include "shell/shell.h"
#include "world/game.h"
#include "world/world_input.h"

namespace qor {

namespace {

// The run's saves: the program's saves folder, and where the front end
// keeps them too (the page's storage) each one written there.
class RunSaves : public SaveStore {
 public:
  RunSaves(const Options& o, const OpenFrontend& frontend)
      : files_(o.programVersion, o.replay.has_value()),
        discard_(o.replay.has_value()),
        frontend_(frontend) {}
  std::string save(const std::string& worldFileName, const std::string& worldBytes,
                   const std::string& bytes) override {
    std::string why = files_.save(worldFileName, worldBytes, bytes);
    if (discard_) return why;
    if (why.empty() && frontend_.keepSave) why = frontend_.keepSave(files_.lastPath());
    if (!why.empty() && frontend_.saveFailed) frontend_.saveFailed(why);
    return why;
  }
  std::optional<std::string> load(const std::string& worldFileName, const std::string& worldBytes,
                                  std::string& why) override {
    return files_.load(worldFileName, worldBytes, why);
  }
  const std::vector<std::string>& failures() const { return files_.failures(); }

 private:
  SaveFiles files_;
  bool discard_;
  const OpenFrontend& frontend_;
};

}  // namespace

RunEnd runGame(const RunRequest& request) {
  const auto say = [&request](const std::string& line) {
    if (request.say)
      request.say(line);
    else
      std::fprintf(stderr, "%s\n", line.c_str());
  };
  const auto refused = [&say](const std::string& why) {
    say("qor: " + why);
    return RunEnd{.status = 2};
  };
  // The run's own front end, opened here and shut down at the end; else
  // the caller's host, which it keeps.
  const bool own = request.host == nullptr;
  Options o = request.options;
  // No output may overwrite an input: refused before anything is written,
  // and again once a replay has named its world.
  std::string error = outputsOverInputs(o);
  if (!error.empty()) return refused(error);

  // A world source named on the command line is refused with its fault
  // before any host opens.
  if (!o.args.empty() && !o.continueGame && !request.play) {
    std::string tail;  // the world's name as the game reads it from its command tail
    for (const std::string& a : o.args) tail += (tail.empty() ? "" : " ") + a;
    if (const auto why = faultySource(worldFileNameFor(tail))) return refused(*why);
  }

  std::optional<Continued> continued;
  if (o.continueGame) {
    continued = openContinued(o, error);
    if (!continued || !enterContinuedFolder(*continued, error)) return refused(error);
    error = outputsOverInputs(
        o, {{"the saved game", continued->savePath}, {"the world file", continued->worldPath}});
    if (!error.empty()) return refused(error);
  }
#if QOR_HAVE_RECORDINGS
  std::optional<Recording> replayed;  // --replay: its tail, clock and options are in `o` now
  if (o.replay) {
    int status = 2;
    replayed = openReplay(o, status);
    if (!replayed) return RunEnd{.status = status};
    error = outputsOverInputs(o);
    if (!error.empty()) return refused(error);

    if (replayed->continued) {
      if (!holdsGame(*replayed->continued))
        return refused("the saved game in " + *o.replay + " holds no game");
      continued = Continued{replayed->continuedWorld, *replayed->continued, {}, {}};
    }
  }
  ReplayHosts replay;  // --replay's hosts around (or instead of) the host
  std::unique_ptr<RecordingHost> recorder;
#else
  if (o.record || o.replay)
    return refused("this qor is built without recordings (--record, --replay)");
#endif
  // F7..F10: the levels, changed in play by the hosts.
  VolumeKeys volume(o.musicVolume, o.effectsVolume);
  OpenFrontend frontend;
  const FrontendRow* row = nullptr;  // the run's own front end
  if (own) {
    row = chooseFrontend(o, error);
    if (!row) return refused(error);
#if QOR_HAVE_RECORDINGS
    // A replay on the host for key scripts plays the recorded keys instead.
    if (replayed && !row->interactive) {
      replay = headlessReplay(*replayed);
      frontend.headless = replay.headless.get();
      frontend.host = std::move(replay.headless);
    }
#endif
    if (!frontend.host)
      frontend = openFrontend(*row, {.options = o, .playerKeys = true, .volume = &volume}, "qor",
                              "playing", error);
    if (!frontend.host) return refused(error);
  }
  Host& frontHost = own ? *frontend.host : *request.host;
  Host& host = request.around ? request.around(frontHost) : frontHost;
  HeadlessHost* headless = frontend.headless;
  if (headless) headless->setVolumeKeys(&volume);
  // The host plays the console's sound itself (the page), else an output
  // of ours pulls it.
  const bool soundOut = !(own ? frontend.hostPlaysSound : request.hostPlaysSound);
  std::unique_ptr<AudioOutput> audio;
  const auto hostFailed = [&](const std::string& why) {
    if (own) host.shutdown(false);
    return refused(why);
  };
#if QOR_HAVE_RECORDINGS
  // Watching a replay, on whichever host shows the game in real time.
  if (replayed && !headless) {
    replay.replay =
        std::make_unique<ReplayHost>(host, *replayed, ReplayHost::Pace::recorded, o.replaySpeed);
    replay.replay->hurryTo(o.replayFrom);
    if (frontend.replayControls)
      replay.replay->setWatch([controls = frontend.replayControls](double at, double length) {
        ReplayWish w;
        controls(at, length, w.paused, w.speed, w.hurryTo);
        return w;
      });
  }
#endif
  // The world and MIDI file named at a prompt or by a save, known at the
  // end: no output is kept over them.
  std::vector<NamedFile> named;
  AudioConfig sound = audioConfig(o);
  sound.refuseKeeping = [&named, &o] {
    return outputOverInput({{"--audio=wav:", o.audioFile}}, named);
  };
  if (headless) {
    audio = openHeadlessAudio(sound, *headless, error);
    if (!audio) return refused(error);
  }

  Host* top = &host;
#if QOR_HAVE_RECORDINGS
  if (replay.replay) top = replay.replay.get();
#endif
  // A world source opened by the game reads as the world it describes
  // (recorded as that world).
  WorldSourceHost sources(*top);
  top = &sources;
  if (request.watch) top = &request.watch(*top);
#if QOR_HAVE_RECORDINGS
  if (o.record) {
    try {
      RecordingSetup setup = recordingSetup(o, row ? row->name : "", headless != nullptr,
                                            replayed ? &*replayed : nullptr);
      if (continued) {
        setup.continuedWorld = continued->worldPath;
        setup.continued = continued->gameBytes;
      }
      recorder = std::make_unique<RecordingHost>(*top, *o.record, setup);
      top = recorder.get();
    } catch (const std::runtime_error& e) {
      return hostFailed(e.what());
    }
  }
#endif
  Game game(*top, o.args);
  if (!request.play) game.answers = startupAnswers(o);
#if QOR_HAVE_RECORDINGS
  // The display lost under the window: the recording gets its end, with the
  // picture and state of that moment.
  if (recorder)
    setDisplayLostAction([&recorder, &game] {
      recorder->finish(1, screenCells(game.console.screen().visible()),
                       stateJson(game.state, game.console.screen()));
    });
#endif
  // A sound device gets the tune rendered ahead on a thread of its own; the
  // headless host, the page and a WAV file get it just in time, the same
  // every run.
  const std::unique_ptr<MidiDriver> midiDriver =
      installGameSound(game, o, !headless && soundOut && o.audio != AudioMode::Wav);
  volume.attach(game.console.mixer());
  if (!headless && soundOut) {
    // A real-time host plays the console's sound as it goes (silently
    // paced where there is no sound device).
    audio = openRealtimeAudio(sound, game.console.mixer(), error);
    if (!audio) return hostFailed(error);
    // No sound device: said once where the host has a place for it.
    if (frontend.noticeWhenKnown) {
      const AudioOutput* out = audio.get();
      frontend.noticeWhenKnown(
          [out]() -> std::optional<std::string> {
            const std::optional<bool> none = out->noDevice();
            if (!none) return std::nullopt;
            return *none ? kNoSoundDevice : "";
          },
          5.0);
    }
  }
  // A replay's saves are shown as kept and written nowhere.
  RunSaves saves(o, frontend);
  if (own) game.console.setSaveStore(&saves);
  int status = 0;
  try {
    if (request.play) {
      request.play(game);
    } else {
      if (continued) goOnWith(game, *continued, o);
      startupMain(game);
    }
  } catch (const ProgramExit& e) {
    status = e.status;
  } catch (const ScriptEnded&) {
    status = game.console.inErrorReportWait() ? 1 : 0;
  }
  game.console.closeWorldFile();
  // An output that could not be written fails the run (status 2), after the
  // game has ended as it did; the lines follow the terminal's restore.
  std::vector<std::string> failedOutputs;
  auto failedOutput = [&](const std::string& why) { failedOutputs.push_back(why); };
  // The last screen and state, for the dumps and a recording's end.
  const std::string lastScreen = screenCells(game.console.screen().visible());
  const std::string lastState = stateJson(game.state, game.console.screen());
  const double seconds = headless ? headless->now() : 0.0;
  setDisplayLostAction({});
  named = {{"the world file", resolveCaseInsensitive(game.state.worldFileName).path},
           {"the MIDI file", resolveCaseInsensitive(game.state.midiFileName).path}};
#if QOR_HAVE_RECORDINGS
  if (recorder) {
    recorder->finish(status, lastScreen, lastState, named);
    if (!recorder->failure().empty()) failedOutput(recorder->failure());
  }
  // A replay that went elsewhere says where it first differs, and ends
  // with status 3 (also with --replay-force); one the player took over is
  // the player's run.
  ReplayEnd replayEnd;
  if (replayed && !(replay.replay && replay.replay->tookOver()))
    replayEnd = checkReplayEnd(*replayed, *o.replay, status, lastScreen, lastState);
#endif
  if (audio && !audio->finish(error)) failedOutput(error);
  if (!own) {
    // The caller's host goes on: its lines are the caller's to show.
    for (const std::string& why : failedOutputs) say("qor: " + why);
    if (!failedOutputs.empty() && status <= 2) status = 2;
    return {status, game.console.exitNote(), lastScreen, lastState, seconds};
  }
  // The last picture (the exit text, the error report) reaches the host
  // before it shuts down; a terminal keeps it.
  try {
    game.console.present();
  } catch (const ProgramExit&) {
  }
  // The window keeps the exit screen until a key, a click or a close (a
  // terminal keeps it anyway); a replay watched to its end too.
  if (frontend.holdLastPicture && status == 0) frontend.holdLastPicture();

  for (const std::string& path : o.screenDumps) {
    if (std::string why = outputOverInput({{"--screen-dump=", path}}, named); !why.empty())
      failedOutput(why);
    else if (!writeScreenDump(path, game.console.screen().visible(), error, o.font))
      failedOutput(error);
  }
  if (!o.stateDump.empty()) {
    if (std::string why = outputOverInput({{"--state-dump=", o.stateDump}}, named); !why.empty())
      failedOutput(why);
    else if (!writeTextFile(o.stateDump, lastState, error))
      failedOutput(error);
  }

  // What this run leaves for the next: the window as it was, the volumes
  // if set in play. (Not for a scripted run, which reads none either.)
  std::string rememberFailure;
  if (o.remembered && !headless) {
    Remembered r = *o.remembered;
    if (frontend.remember) frontend.remember(r);
    if (volume.used()) {
      r.musicVolume = volume.music();
      r.effectsVolume = volume.effects();
    }
    const std::filesystem::path path = rememberedPath();
    if (!path.empty() && !(r == *o.remembered) && !writeRemembered(path, r, error))
      rememberFailure = "nothing remembered for the next run: " + error;
  }
  host.shutdown(true);
  if (!rememberFailure.empty()) say("qor: " + rememberFailure);
  const std::string exitNote = game.console.exitNote();
  if (!exitNote.empty()) {
    say(exitNote);
    if (continued && exitNote.starts_with("MIDI music could not start"))
      say("qor: --continue --music=off goes on without the music");
  }
  if (audio && !headless && audio->noDevice().value_or(false))
    say(std::string("qor: ") + kNoSoundDevice);
  // What the sound libraries said, now that the terminal is restored.
  for (const std::string& line : takeLibraryMessages()) say("qor: " + line);
#if QOR_HAVE_RECORDINGS
  if (replay.replay && !replay.replay->note().empty()) say(replay.replay->note());
  for (const std::string& line : replayEnd.lines) say(line);
  if (replayEnd.elsewhere && status < 128) status = 3;
#endif
  if (!sources.refusal().empty()) say("qor: " + sources.refusal());
  for (const std::string& why : saves.failures()) say("qor: " + why);
  for (const std::string& why : failedOutputs) say("qor: " + why);
  if (!failedOutputs.empty() && status <= 2) status = 2;  // a signal's status stays
  return {status, exitNote, lastScreen, lastState, seconds};
}

int runProgram(const Options& options) { return runGame({.options = options}).status; }

}  // namespace qor
