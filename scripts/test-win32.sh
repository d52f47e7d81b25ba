#!/usr/bin/env bash
# Runs the end-to-end suites and the unit suites labelled "wine" against
# the Win32 build under wine.
set -euo pipefail
dir=${1:-build-win32}
export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$PWD/$dir/wineprefix}
if [[ ! -d $WINEPREFIX ]]; then
  wineboot --init >/dev/null 2>&1 || true
fi
export NORVO_EXE=$PWD/$dir/norvo.exe NORVO_WRAPPER=wine
fail=0
for t in tests/e2e/test_*.py; do
  [[ -e $t ]] || continue
  echo "-- $t (wine)"
  python3 "$t" || fail=1
done
# The unit suites labelled "wine" (tests/CMakeLists.txt), through ctest,
# which runs them under wine (the toolchain's emulator).
echo "-- unit suites labelled wine"
ctest --test-dir "$dir" -L wine --output-on-failure -j "${JOBS:-3}" || fail=1
exit $fail
