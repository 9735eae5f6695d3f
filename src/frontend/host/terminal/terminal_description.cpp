#include "frontend/host/terminal/terminal_description.h"

#define NCURSES_NOMACROS 1
#include <curses.h>
// term.h names every capability as a macro: kept to this file.
#include <term.h>

namespace qor {

namespace {

// The colours of a description; -1 when there is none of that name.
int coloursOf(const std::string& name, int fd) {
  int err = 0;
  TERMINAL* before = cur_term;
  if (setupterm(name.c_str(), fd, &err) != OK) return -1;
  const int n = tigetnum("colors");
  del_curterm(cur_term);
  set_curterm(before);
  return n;
}

}  // namespace

std::string termDescription(const std::string& term, int fd) {
  if (coloursOf(term, fd) != 8) return term;
  std::string base = term;
  if (base.ends_with("-color")) base.resize(base.size() - 6);
  const std::string sixteen = base + "-16color";
  return coloursOf(sixteen, fd) >= 16 ? sixteen : term;
}

}  // namespace qor
