// The page's editor: `qor-world edit FILE` on the page's host, with the
// world the page put in its folder (the page's editor.js gives the path).
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tool.h"

// clang-format off
EM_JS(void, qorEditorEnded, (int status), { Module.qorPage.ended(status, ""); });
// clang-format on

int main(int argc, char** argv) {
  // emscripten's own umask is 0777, which would make every file written
  // unreadable; a program's usual one instead.
  ::umask(022);
  int status = 2;
  try {
    status = qor::tool::editCommand(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qor-world: %s\n", e.what());
  }
  qorEditorEnded(status);
  return status;
}
