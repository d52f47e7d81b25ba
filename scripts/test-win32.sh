#!/usr/bin/env bash
# Runs the end-to-end suites and the unit suites labelled "wine" against
# the Win32 build under wine.
set -euo pipefail
dir=${1:-build-win32}
export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$PWD/$dir/wineprefix}
if [[ ! -d $WINEPREFIX ]]; then
  wineboot --init >/dev/null 2>&1 || true
fi
# The suites run the test build (its clock fixed by NORVO_TEST_CLOCK); the
# shipped norvo.exe only where a suite checks the program itself.
export NORVO_EXE=$PWD/$dir/norvo-test.exe NORVO_EXE_SHIPPED=$PWD/$dir/norvo.exe NORVO_WRAPPER=wine
fail=0
# The end-to-end suites run side by side (wine starts slowly, one process
# per run of the program); each suite's output is shown whole, in order.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
suites=(tests/e2e/test_*.py)
run_suite() {  # run_suite INDEX SUITE
  if python3 "$2" >"$out/$1.log" 2>&1; then echo ok >"$out/$1.rc"; else echo fail >"$out/$1.rc"; fi
}
export -f run_suite
export out
for i in "${!suites[@]}"; do
  [[ -e ${suites[$i]} ]] || continue
  printf '%s\0%s\0' "$i" "${suites[$i]}"
done | xargs -0 -n 2 -P "${E2E_JOBS:-6}" bash -c 'run_suite "$0" "$1"'
for i in "${!suites[@]}"; do
  [[ -e ${suites[$i]} ]] || continue
  echo "-- ${suites[$i]} (wine)"
  cat "$out/$i.log" 2>/dev/null || true
  [[ $(cat "$out/$i.rc" 2>/dev/null) == ok ]] || { echo "-- FAILED: ${suites[$i]}"; fail=1; }
done
# The unit suites labelled "wine" (tests/CMakeLists.txt), through ctest,
# which runs them under wine (the toolchain's emulator).
echo "-- unit suites labelled wine"
ctest --test-dir "$dir" -L wine --output-on-failure -j "${JOBS:-3}" || fail=1
exit $fail
