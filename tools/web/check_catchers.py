#!/usr/bin/env python3
"""Checks that every function the page's program catches exceptions in is
a function of the program.

    check_catchers.py LIST NM ARCHIVE...

LIST names them, one a line, by the names the linker knows them (mangled);
the program catches exceptions in those functions only. A function renamed,
or given other parameters, would keep its name in LIST and catch nothing:
the exception would end the page's run instead. NM (llvm-nm) reads the
names the ARCHIVEs define. Exits 1 naming each one missing.
"""
import subprocess
import sys


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    listed, nm, archives = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(listed, encoding='utf-8') as f:
        names = [line.strip() for line in f if line.strip()]
    try:
        out = subprocess.run([nm, '--defined-only', '--format=just-symbols', *archives],
                             capture_output=True, text=True, check=True, timeout=120).stdout
    except (OSError, subprocess.SubprocessError) as e:
        sys.exit('check_catchers.py: %s could not read the libraries: %s' % (nm, e))
    defined = set(out.split())
    missing = [n for n in names if n not in defined]
    for n in missing:
        print('%s: the page\'s program would catch exceptions in %s, which it does not have '
              '(renamed? docs/porting-notes.md says how to name it again)' % (listed, n),
              file=sys.stderr)
    sys.exit(1 if missing else 0)


if __name__ == '__main__':
    main()
