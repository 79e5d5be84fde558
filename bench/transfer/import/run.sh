#!/bin/sh
# Delimited import benchmark.
#
#   bench/transfer/import/run.sh [RECORDS]        (default 100000)
#
# Builds an optimised tree (BUILD_DIR, default build-bench at the top of the repository;
# no window, no tests), generates RECORDS rows holding every Records column in table
# order (quoted values with commas and doubled quotes among them), and in one run times:
#   1. the sqlite3 shell's `.import --csv` of the file into a fresh file with the same
#      Records table (same columns, primary key and indexes, taken from a new VANTROPE.MDB);
#   2. the program's delimited import of the same file into a fresh database;
#   3. the one-commit-per-record reading on the first 5,000 rows (PER_RECORDS), scaled to
#      RECORDS.
# Each job's peak resident set is reported too. Needs sqlite3 and python3 on PATH.
set -e
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
N=${1:-100000}
PER=${PER_RECORDS:-5000}
[ "$PER" -gt "$N" ] && PER=$N
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTROPE_BENCH=ON -DVANTROPE_GUI=OFF \
      -DVANTROPE_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j2 --target import_bench >/dev/null
WORK=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/import-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
python3 - "$WORK/in.csv" "$N" <<'PY'
import csv, sys
n = int(sys.argv[2])
with open(sys.argv[1], "w", newline="") as f:
    w = csv.writer(f)
    for i in range(n):
        w.writerow([i + 1, "Mr", "John %d" % i, "Smith, Jr %d" % i, "J", "%d High St" % i,
                    "Flat \"%d\"" % (i % 9), "", "Leeds", "West Yorkshire", "LS%d 1AA" % (i % 99),
                    "England", "0113 %06d" % i, "", "07700 %06d" % i, "Acme %d Ltd" % (i % 500),
                    "", "note %d" % i, ""] + [""] * 10)
PY
mkdir "$WORK/prog" "$WORK/per" "$WORK/base"
# The baseline table: the schema of a new database, built by the program itself.
"$BUILD/bench/import_bench" percommit "$WORK/base" "$WORK/in.csv" 0 >/dev/null
# The engine's hidden row key and its sequence table stay out: the file's columns are the
# 29 Records columns, with the same checks, unique Record_Number and the two indexes.
sqlite3 "$WORK/base/VANTROPE.MDB" .schema | grep -v -i -e "Header" -e "sqlite_sequence" |
    sed 's/"Row_Key" INTEGER PRIMARY KEY AUTOINCREMENT, //' > "$WORK/schema.sql"
TIME="/usr/bin/time -f %e:%M"
base=$( { $TIME sqlite3 -bail "$WORK/sqlite.db" ".read $WORK/schema.sql" ".import --csv $WORK/in.csv Records" >/dev/null; } 2>&1 | tail -1)
test "$(sqlite3 "$WORK/sqlite.db" "SELECT count(*) FROM Records")" = "$N" ||
    { echo "sqlite3 .import did not store every row" >&2; exit 1; }
prog=$( { $TIME "$BUILD/bench/import_bench" import "$WORK/prog" "$WORK/in.csv" >/dev/null; } 2>&1 | tail -1)
per=$( { $TIME "$BUILD/bench/import_bench" percommit "$WORK/per" "$WORK/in.csv" "$PER"; } 2>&1)
echo "records: $N"
echo "sqlite3 .import --csv: ${base%%:*} s, peak RSS ${base##*:} KB"
echo "delimited import:      ${prog%%:*} s, peak RSS ${prog##*:} KB"
echo "one commit per record: $(echo "$per" | head -1) , peak RSS ${per##*:} KB"
python3 - "${base%%:*}" "${prog%%:*}" "$(echo "$per" | head -1 | cut -d' ' -f1)" "$N" "$PER" <<'PY'
import sys
b, p, per, n, k = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
print("import / sqlite3: %.1fx" % (p / b))
print("one commit per record, scaled to %d: %.1f s (%.1fx the import)" % (n, per * n / k, per * n / k / p))
PY
