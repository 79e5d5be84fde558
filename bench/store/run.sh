#!/bin/sh
# Dynaset walk and `vantrope records` benchmark.
#
#   bench/store/run.sh [RECORDS] [ROUNDS]        (defaults 100000 and 3)
#
# Builds an optimised tree (BUILD_DIR, default build-bench at the top of the repository;
# no window, no tests) and runs walk_bench, which generates RECORDS records and, each
# round, times the first record shown, the walk over every column of the dynaset,
# `vantrope records` as a whole process (VANTROPE names the program; default the one built
# here) and the sqlite3 shell's SELECT * FROM Records ORDER BY Surname COLLATE NOCASE on the
# same file. It prints the medians and the ratios to the shell (the command's goal is at
# most 1.5). Needs the sqlite3 shell on PATH. Not part of ctest.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTROPE_BENCH=ON -DVANTROPE_GUI=OFF \
      -DVANTROPE_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j2 --target walk_bench vantrope
VANTROPE=${VANTROPE:-$BUILD/vantrope} exec "$BUILD/bench/walk_bench" "$@"
