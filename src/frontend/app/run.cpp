#include "frontend/app/run.h"

#include <cstdio>
#include <memory>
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

int runProgram(const Options& given) {
  Options o = given;
  // No output may overwrite an input: refused before anything is written,
  // and again once a replay has named its world.
  std::string error = outputsOverInputs(o);
  if (!error.empty()) {
    std::fprintf(stderr, "qor: %s\n", error.c_str());
    return 2;
  }

  // A world source named on the command line is refused with its fault
  // before any host opens.
  if (!o.args.empty() && !o.continueGame)
    if (const auto why = faultySource(worldFileNameFor(o.args.front()))) {
      std::fprintf(stderr, "qor: %s\n", why->c_str());
      return 2;
    }

  std::optional<Continued> continued;
  if (o.continueGame) {
    std::string why;
    continued = openContinued(o, why);
    if (!continued) {
      std::fprintf(stderr, "qor: %s\n", why.c_str());
      return 2;
    }
  }
#if QOR_HAVE_RECORDINGS
  std::optional<Recording> replayed;  // --replay: its tail, clock and options are in `o` now
  if (o.replay) {
    int status = 2;
    replayed = openReplay(o, status);
    if (!replayed) return status;
    error = outputsOverInputs(o);
    if (!error.empty()) {
      std::fprintf(stderr, "qor: %s\n", error.c_str());
      return 2;
    }

    if (replayed->continued) {
      if (!holdsGame(*replayed->continued)) {
        std::fprintf(stderr, "qor: the saved game in %s holds no game\n", o.replay->c_str());
        return 2;
      }
      continued = Continued{replayed->continuedWorld, *replayed->continued};
    }
  }
  ReplayHosts replay;  // --replay's hosts around (or instead of) the host
  std::unique_ptr<RecordingHost> recorder;
#else
  if (o.record || o.replay) {
    std::fprintf(stderr, "qor: this qor is built without recordings (--record, --replay)\n");
    return 2;
  }
#endif
  const FrontendRow* row = chooseFrontend(o, error);
  if (!row) {
    std::fprintf(stderr, "qor: %s\n", error.c_str());
    return 2;
  }
  // F7..F10: the levels, changed in play by the hosts.
  VolumeKeys volume(o.musicVolume, o.effectsVolume);
  OpenFrontend frontend;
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
  if (!frontend.host) {
    std::fprintf(stderr, "qor: %s\n", error.c_str());
    return 2;
  }
  std::unique_ptr<Host> host = std::move(frontend.host);
  HeadlessHost* headless = frontend.headless;
  if (headless) headless->setVolumeKeys(&volume);
#if QOR_HAVE_RECORDINGS
  // Watching a replay, on whichever host shows the game in real time.
  if (replayed && !headless)
    replay.replay =
        std::make_unique<ReplayHost>(*host, *replayed, ReplayHost::Pace::recorded, o.replaySpeed);
#endif
  std::unique_ptr<AudioOutput> audio;
  if (headless) {
    audio = openHeadlessAudio(audioConfig(o), *headless, error);
    if (!audio) {
      std::fprintf(stderr, "qor: %s\n", error.c_str());
      return 2;
    }
  }

#if QOR_HAVE_RECORDINGS
  // A world source opened by the game reads as the world it describes
  // (recorded as that world).
  WorldSourceHost sources(replay.replay ? *replay.replay : *host);
  Host* top = &sources;
  if (o.record) {
    try {
      RecordingSetup setup = recordingSetup(o, row->name, headless != nullptr);
      if (continued) {
        setup.continuedWorld = continued->worldPath;
        setup.continued = continued->gameBytes;
      }
      recorder = std::make_unique<RecordingHost>(*top, *o.record, setup);
      top = recorder.get();
    } catch (const std::runtime_error& e) {
      host->shutdown(false);
      std::fprintf(stderr, "qor: %s\n", e.what());
      return 2;
    }
  }
#else
  WorldSourceHost sources(*host);
  Host* top = &sources;
#endif
  Game game(*top, o.args);
  game.answers = startupAnswers(o);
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
  // headless host and a WAV file get it just in time, the same every run.
  const std::unique_ptr<MidiDriver> midiDriver =
      installGameSound(game, o, !headless && o.audio != AudioMode::Wav);
  volume.attach(game.console.mixer());
  if (!headless) {
    // A real-time host plays the console's sound as it goes (silently
    // paced where there is no sound device).
    audio = openRealtimeAudio(audioConfig(o), game.console.mixer(), error);
    if (!audio) {
      host->shutdown(false);
      std::fprintf(stderr, "qor: %s\n", error.c_str());
      return 2;
    }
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
  SaveFiles saves(o.programVersion, o.replay.has_value());
  game.console.setSaveStore(&saves);
  int status = 0;
  try {
    if (continued) {
      int64_t place = -1;
      if (!restoreGameBytes(game, continued->gameBytes, place)) game.console.fatalError(5);
      continueMain(game, continued->worldPath, place);
    }
    startupMain(game);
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
  setDisplayLostAction({});
#if QOR_HAVE_RECORDINGS
  if (recorder) {
    recorder->finish(status, lastScreen, lastState);
    if (!recorder->failure().empty()) failedOutput(recorder->failure());
  }
  // A replay that went elsewhere says where it first differs, and ends
  // with status 3 (also with --replay-force); one the player took over is
  // the player's run.
  ReplayEnd replayEnd;
  if (replayed && !(replay.replay && replay.replay->tookOver()))
    replayEnd = checkReplayEnd(*replayed, *o.replay, status, lastScreen, lastState);
#endif
  if (!audio->finish(error)) failedOutput(error);
  // The last picture (the exit text, the error report) reaches the host
  // before it shuts down; a terminal keeps it.
  try {
    game.console.present();
  } catch (const ProgramExit&) {
  }

  // The world and MIDI file named at a prompt are known now.
  const std::vector<NamedFile> named = {
      {"the world file", resolveCaseInsensitive(game.state.worldFileName).path},
      {"the MIDI file", resolveCaseInsensitive(game.state.midiFileName).path}};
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
  host->shutdown(true);
  if (!rememberFailure.empty()) std::fprintf(stderr, "qor: %s\n", rememberFailure.c_str());
  if (!game.console.exitNote().empty())
    std::fprintf(stderr, "%s\n", game.console.exitNote().c_str());
  if (!headless && audio->noDevice().value_or(false))
    std::fprintf(stderr, "qor: %s\n", kNoSoundDevice);
  // What the sound libraries said, now that the terminal is restored.
  for (const std::string& line : takeLibraryMessages())
    std::fprintf(stderr, "qor: %s\n", line.c_str());
#if QOR_HAVE_RECORDINGS
  if (replay.replay && !replay.replay->note().empty())
    std::fprintf(stderr, "%s\n", replay.replay->note().c_str());
  for (const std::string& line : replayEnd.lines) std::fprintf(stderr, "%s\n", line.c_str());
  if (replayEnd.elsewhere && status < 128) status = 3;
#endif
  if (!sources.refusal().empty()) std::fprintf(stderr, "qor: %s\n", sources.refusal().c_str());
  for (const std::string& why : saves.failures()) std::fprintf(stderr, "qor: %s\n", why.c_str());
  for (const std::string& why : failedOutputs) std::fprintf(stderr, "qor: %s\n", why.c_str());
  if (!failedOutputs.empty() && status <= 2) status = 2;  // a signal's status stays
  return status;
}

}  // namespace qor
