#!/usr/bin/env bash
# Runs every benchmark built in the given build folder and prints its figures.
set -euo pipefail
build=${1:-build}
for bench in "$build"/bench/*/bench_*; do
    [ -x "$bench" ] || continue
    echo "== $(basename "$bench")"
    "$bench"
done
