#!/bin/sh
# Formats a manual page and fails on any warning of man/groff.
set -eu
warnings=$(man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "$warnings"
  exit 1
fi
