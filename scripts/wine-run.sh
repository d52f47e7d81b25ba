#!/usr/bin/env bash
# Runs one Win32 program under wine (the emulator of the Win32 build's
# tests). wine is looked for when the program runs, not when the build was
# configured.
if ! command -v wine >/dev/null 2>&1; then
  echo "wine-run.sh: wine is not installed; 'make test-win32' installs it (as root)," \
       "or: dpkg --add-architecture i386 && apt-get install wine wine32:i386" >&2
  exit 127
fi
exec wine "$@"
