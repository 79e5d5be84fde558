#!/usr/bin/env bash
# The same work on a PostgreSQL server and on a file, in one run:
#   1. the dynaset walk and `vantrope records` on 100,000 records against psql running the
#      same query (walk_bench);
#   2. the index list build and a "Containing" find against psql (browse_bench);
#   3. 32 stations x 200 concurrent `vantrope add` on the server, then on a file, with the
#      numbers and counters checked (add_bench.sh).
# The server is a throwaway one configured for durability as an office's would be.
#
#   bench/store/server_run.sh [RECORDS] [STATIONS] [ADDS-PER-STATION]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
records=${1:-100000}
stations=${2:-32}
per=${3:-200}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTROPE_BENCH=ON \
  -DVANTROPE_GUI=OFF -DVANTROPE_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j2 --target walk_bench browse_bench vantrope >/dev/null
export VANTROPE="$BUILD/vantrope"
PG_DURABLE=1 "$ROOT/scripts/pg-test-server" bash -c '
  set -euo pipefail
  db() { psql -Atq "$VANTROPE_TEST_PG" -c "CREATE DATABASE $1"; echo "${VANTROPE_TEST_PG/\/postgres?//$1?}"; }
  echo "== walk =="
  VANTROPE_BENCH_SERVER=$(db walk) "'"$BUILD"'/bench/walk_bench" '"$records"' 3
  echo "== list and find =="
  VANTROPE_BENCH_SERVER=$(db browse) "'"$BUILD"'/bench/browse_bench" '"$records"'
  echo "== concurrent adds on the server =="
  "'"$ROOT"'/bench/store/add_bench.sh" "$VANTROPE" '"$stations"' '"$per"' "$(db adds)"
  echo "== concurrent adds on a file =="
  "'"$ROOT"'/bench/store/add_bench.sh" "$VANTROPE" '"$stations"' '"$per"'
'
