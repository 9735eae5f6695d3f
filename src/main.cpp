#include <signal.h>

#include <cstdio>

#include "frontend/app/options.h"
#include "frontend/app/program_setup.h"
#include "frontend/app/run.h"
#include "qor_version.h"

int main(int argc, char** argv) {
  // A file-size limit makes a write fail (EFBIG) as a full disk does: the
  // output is refused with its message, the game is not killed.
  signal(SIGXFSZ, SIG_IGN);
  qor::Options options;
  std::string error;
  if (!qor::loadOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "qor: %s\n", error.c_str());
    return 2;
  }
  options.programVersion = QOR_VERSION;
  if (options.help) {
    std::fputs(qor::usageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("qor %s\n", QOR_VERSION);
    return 0;
  }
  if (options.printConfig) {
    std::fputs(qor::settingsText(options).c_str(), stdout);
    return 0;
  }
  const bool ready = options.demo      ? qor::prepareDemo(options, error)
                     : options.desktop ? qor::prepareDesktop(options, error)
                                       : true;
  if (!ready) {
    std::fprintf(stderr, "qor: %s\n", error.c_str());
    return 2;
  }
  return qor::runProgram(options);
}
