#!/bin/sh
# Address look-up benchmark.
#
#   bench/lookup/run.sh [--records N] [--runs N] [--harness]     (default 100000 records, 30 runs)
#
# Builds an optimised tree with the window (BUILD_DIR, default build-bench-lookup at the top
# of the repository; no tests) and runs lookup_bench, which:
#   1. creates VANTROPE.MDB in a fresh folder under BENCH_DIR (default the system temp
#      folder), fills it with RECORDS records and picks a prefix about ten of them begin with;
#   2. times Dde_Lookup in its own process (also for a text beginning outside ASCII and for
#      the empty text) and prints the engine's plan for the prefix query;
#   3. starts the window (`vantrope`, offscreen, in a private runtime folder) and waits for
#      its look-up service; when the window offers none, or with --harness, it starts its
#      own stand-in service (`lookup_bench --serve DIR`) instead, and says which it used;
#   4. times a client round trip in its own process, then `vantrope lookup PREFIX` through
#      the service, `vantrope lookup --dir DIR PREFIX`, and the same program's start-up alone
#      (`vantrope lookup` with no service to find);
#   5. reads the service's own time per request, which it logs when VANTROPE_LOOKUP_TIMING
#      is set (goal: under 20 ms for execute + request);
#   6. checks that every path gave the same reply, byte for byte.
# It prints medians and the differences and ratios against the start-up alone. Not part of ctest.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench-lookup}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTROPE_BENCH=ON -DVANTROPE_GUI=ON \
      -DVANTROPE_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j2 --target lookup_bench vantrope
exec "$BUILD/bench/lookup_bench" "$BUILD/vantrope" "$@"
