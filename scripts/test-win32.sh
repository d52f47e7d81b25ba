#!/usr/bin/env bash
# Runs the end-to-end suites (and the unit tests that exercise files, locks
# and the message bases) against the Win32 build under wine.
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
for t in $dir/tests/*_test.exe; do
  [[ -e $t ]] || continue
  case $(basename "$t") in
    *file*|*lock*|*platform*|*ffile*|*msgfid*|*msgjam*|*jamrec*|*msghud*|*msgezy*|*hudezy*|*msgsqu*|*msgabs*|*qzopen*|*msgroad*|*rec_test*)
      echo "-- $t (wine)"
      (cd "$dir" && timeout 900 wine "$PWD/tests/$(basename "$t")" --gtest_brief=1) || fail=1 ;;
  esac
done
exit $fail
