#!/bin/sh
# Enhance Data benchmark.
#
#   bench/enhance/run.sh [RECORDS]        (default 100000)
#
# Builds an optimised tree (BUILD_DIR, default build-bench at the top of the repository;
# no window, no tests) and runs enhance_bench, which:
#   1. creates VANTROPE.MDB in a fresh folder under BENCH_DIR (default the system temp
#      folder) and fills it with RECORDS generated messy records, 1 in 100 locked;
#   2. copies the file and times the baseline: the sqlite3 shell applying to the copy the
#      same row updates (same twelve columns, same values) in the same commit batches as
#      the run (a commit after every 51 records visited in cursor order);
#   3. times Enhance_Data over the original file;
#   4. times `vantrope enhance` as a whole process over a third copy (VANTROPE names the
#      program; default the one built here);
#   5. times the field rules alone per record;
#   6. checks that all three files hold the same records afterwards.
# It prints the times, the ratios to the baseline (the goal is at most 1.5) and the rules'
# cost per record. BENCH_DIR=/dev/shm leaves out the disk's syncs, which otherwise
# dominate both sides.
# Needs the sqlite3 shell on PATH. Not part of ctest.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTROPE_BENCH=ON -DVANTROPE_GUI=OFF \
      -DVANTROPE_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j2 --target enhance_bench vantrope
VANTROPE=${VANTROPE:-$BUILD/vantrope} exec "$BUILD/bench/enhance_bench" "$@"
