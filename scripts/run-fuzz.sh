#!/usr/bin/env bash
# Runs each fuzz target for a bounded time (seconds, default 60).
set -euo pipefail
dir=${1:-build-fuzz}
secs=${2:-60}
# The first undefined-behaviour report ends a target (the build does not
# recover from one either), as a crash does.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
for f in "$dir"/fuzz/*_fuzz; do
  [[ -x $f ]] || continue
  name=$(basename "$f")
  corpus=$dir/corpus-$name
  mkdir -p "$corpus"
  seeds=fuzz/seeds/${name%_fuzz}
  echo "== $name for ${secs}s"
  # Only the end of libFuzzer's report is shown; a crash ends the run with
  # its own status and the lines before it.
  if [[ -d $seeds ]]; then
    "$f" -max_total_time="$secs" -rss_limit_mb=2048 "$corpus" "$seeds" 2>&1 | tail -n 40
  else
    "$f" -max_total_time="$secs" -rss_limit_mb=2048 "$corpus" 2>&1 | tail -n 40
  fi
done
