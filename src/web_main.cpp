// The program of the web page: the game on the page's host, with the
// options the page's address gives (the page's files.js turns them into
// arguments).
#include <emscripten.h>
#include <sys/stat.h>

#include "frontend/app/run.h"
#include "frontend/app/save_files.h"
#include "frontend/host/web/page_interface.h"
#include "qor_version.h"

// clang-format off
EM_JS(void, qorEnded, (int status, const char* why), {
  Module.qorPage.ended(status, UTF8ToString(why));
});
// The saves the browser keeps for this page, written into the saves'
// folder (awaited: the browser's storage answers through a promise).
EM_ASYNC_JS(void, qorRestoreSaves, (const char* folder), {
  await Module.qorPage.restoreSaves(UTF8ToString(folder));
});
// clang-format on

int main(int argc, char** argv) {
  qor::Options o;
  std::string error;
  qor::RunEnd end{.status = 2};
  if (!qor::loadOptions(argc, argv, o, error)) {
    end.exitNote = error;
  } else if (o.replay && o.continueGame) {
    end.exitNote = "a recording and ?continue do not go together";
  } else {
    o.programVersion = QOR_VERSION;
    // Every run is recorded in the page's memory, for the page's "Download
    // the recording" link (the run so far; its end follows when it ends).
    o.record = qor::page::kRecording;
    // emscripten's own umask is 0777, which would make every file written
    // (the saves) unreadable; a program's usual one instead.
    ::umask(022);
    qorRestoreSaves(qor::savesFolder().c_str());
    end = qor::runGame({.options = o});
  }
  qorEnded(end.status, end.exitNote.c_str());
  return end.status;
}
