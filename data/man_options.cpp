// Writes the manual page's entries of qor's options (roff), made from the
// option table, to standard output; the build puts them into qor.6.
#include <cstdio>

#include "frontend/app/options.h"

int main() {
  std::fputs(qor::manOptionsText().c_str(), stdout);
  return 0;
}
