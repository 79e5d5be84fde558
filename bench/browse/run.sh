#!/bin/sh
# Index list and find benchmark.
#
#   bench/browse/run.sh [RECORDS]        (default 100000)
#
# Builds an optimised tree (BUILD_DIR, default build-bench at the top of the repository;
# no window, no tests) and runs browse_bench, which:
#   1. creates VANTROPE.MDB in a fresh folder under BENCH_DIR (default the system temp
#      folder) and fills it with RECORDS generated records, about 1 in 100 of them with
#      "Quill" in the surname or the company name;
#   2. times Rebuild_List over the whole file (lines fitted with a width table, no yields
#      to the event loop) against the sqlite3 shell running the SELECT of the same columns
#      in the same order on the same file (output thrown away);
#   3. times Search_Records for "quill" in "Containing" mode (the result lines built, the
#      result list not shown) against the shell's LIKE query of the same columns.
# Each timing is the best of three. It prints both sides and their ratios (goals: list
# build at most 3 x the shell; the find at most 150 ms and at most 3 x the shell).
# Needs the sqlite3 shell on PATH. Not part of ctest.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTROPE_BENCH=ON -DVANTROPE_GUI=OFF \
      -DVANTROPE_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j2 --target browse_bench
exec "$BUILD/bench/browse_bench" "$@"
