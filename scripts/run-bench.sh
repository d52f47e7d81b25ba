#!/usr/bin/env bash
# Runs every benchmark and prints its figures.
set -euo pipefail
dir=${1:-build-bench}
for b in "$dir"/bench/*_bench; do
  [[ -x $b ]] || continue
  echo "== $(basename "$b")"
  "$b"
done
for p in bench/*_bench.py; do
  [[ -e $p ]] || continue
  echo "== $(basename "$p")"
  python3 "$p" "$dir/norvo"
done
