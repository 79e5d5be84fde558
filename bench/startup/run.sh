#!/bin/sh
# Start-up benchmark: how long a command takes when a script or a word processor's macro
# calls it once per job.
#
#   bench/startup/run.sh [--records N] [--runs N] [--window-runs N] [--before PROGRAM]
#                                                   (defaults 10000, 20 and 5)
#
# Builds an optimised tree with the window (BUILD_DIR, default build-bench-startup at the top
# of the repository; no tests) and runs startup_bench.py, which fills a database and an abook
# address book with the same RECORDS entries and prints the median wall time of RUNS runs of
#   `vantrope --version`, `vantrope lookup --dir DIR PREFIX` and `abook --mutt-query PREFIX`
# (abook's own look-up of the same entries, the baseline), the window's start-up (from the
# process's start until its look-up service listens, offscreen), and /bin/true (the cost of
# starting any process here). It prints each against abook's look-up, and the goals: at most
# 15 ms for the first two, and the look-up faster than abook's. With --before, the same
# figures for another build of the program (an older one) come beside, measured in the same
# run. The commands run in turns (one run of each, then the next round), so that a change
# in the machine's load weighs on all of them alike. Run it under `taskset -c CPUS` to pin
# it; it prints the load average. Needs abook (packaging/packages, test). Not part of ctest.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench-startup}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTROPE_GUI=ON \
      -DVANTROPE_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j2 --target vantrope
exec python3 "$ROOT/bench/startup/startup_bench.py" "${VANTROPE:-$BUILD/vantrope}" "$@"
