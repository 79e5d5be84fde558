#!/bin/sh
# The window's list build, Refresh and Enhance Data against the command line.
#
#   bench/browse/window_run.sh [RECORDS]        (default 100000)
#
# Builds an optimised tree with the window (BUILD_DIR, default build-bench-window) and runs
# window_bench, which fills VANTROPE.MDB in a fresh folder under BENCH_DIR (default the
# system temp folder) with RECORDS generated records, then in one run:
#   1. times `vantrope list` (best of three) against the main window, offscreen, building
#      its index list at start-up and on Refresh (best of two);
#   2. times `vantrope enhance` against the window's Enhance Data, each on its own copy of
#      the same file;
# and prints both sides, how many 100 ms timer ticks the window answered while it worked,
# and the two ratios (goal: each at most 1.5). Not part of ctest.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench-window}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTROPE_BENCH=ON -DVANTROPE_GUI=ON \
      -DVANTROPE_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j2 --target window_bench
exec "$BUILD/bench/window_bench" "$@"
