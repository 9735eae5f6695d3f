#include <cstdio>

#include "frontend/options.h"
#include "frontend/run.h"
#include "qor_version.h"

int main(int argc, char** argv) {
  qor::Options options;
  options.programVersion = QOR_VERSION;
  std::string error;
  if (!qor::parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "qor: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(qor::usageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("qor %s\n", QOR_VERSION);
    return 0;
  }
  return qor::runProgram(options);
}
