#!/usr/bin/env bash
# The server at office scale, in one run beside a throwaway server configured as an
# office's would be (PG_DURABLE=1):
#   1. flat cost: `add`, `edit`, `delete`, `print`, `lookup`, `header` and `locks` on books
#      of 10,000 and 100,000 records (and 1,000,000 with FLAT_MILLION=1), on a file and on
#      the server; each figure is the median of 3 x ROUNDS runs taken in turn on every book
#      (a change of the machine's load falls on all books alike), and the ratio is against
#      the smallest book of the same store in this run (goal: every ratio within 1.2);
#   2. `vantrope add` on the server: the server's processor time per add (goal at most 3 ms)
#      read two ways: every server process's user and system time from /proc (the exited
#      ones through the postmaster's children's time), and the server's own statistics of
#      the add's statements (pg_stat_statements, execution and planning; the throwaway
#      server is restarted with the module) and of its sessions (pg_stat_database active
#      and session time); each beside the same figures for a bare psql connection. Then the
#      round trips per add, counted by a relay without delay (goal at most 6);
#   3. the same relay delaying each direction by 10 ms: `add` (goal at most 0.2 s), `list`
#      on 100,000 records (goal at most 2 s), the window's start-up to the first record on
#      that book (startup_bench; goal at most 1.5 s) and `copy` of 100,000 records from a
#      file to the server (goal at most 10 s);
#   4. `list` against psql running the same ordered query (the columns the list reads) on
#      the local server (goal at most 2x).
# Every relayed figure and the list ratio are medians of ROUNDS runs.
#
#   bench/store/office_run.sh [ROUNDS]        (VANTROPE names the program; default build/vantrope)
#   OFFICE_PARTS="relay list" bench/store/office_run.sh 3     (only those parts: flat, adds,
#                                                              relay, list)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export VANTROPE=${VANTROPE:-$ROOT/build/vantrope}
export ROUNDS=${1:-5}
export FLAT_MILLION=${FLAT_MILLION:-0}
export BENCH_ROOT=$ROOT
PG_DURABLE=1 "$ROOT/scripts/pg-test-server" bash "$ROOT/bench/store/office_steps.sh"
