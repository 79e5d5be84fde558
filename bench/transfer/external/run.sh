#!/bin/sh
# External (dBASE) import benchmark.
#
#   bench/transfer/external/run.sh [RECORDS]        (default 100000)
#
# Builds an optimised `vantrope` (BUILD_DIR, default build-bench at the top of the
# repository; no window, no tests), writes a dBASE III table of RECORDS rows with seventeen
# character columns (one per address field) and the same rows as CSV holding every Records
# column in table order, and in one run times:
#   1. the sqlite3 shell's `.import --csv` of the CSV into a fresh file with the same
#      Records table (same columns, primary key and indexes, taken from a new VANTROPE.MDB);
#   2. `vantrope import --external TABLE.dbf --format "dBASE III"` with all seventeen
#      columns mapped, into a fresh database.
# Prints both times, peak resident sets and the ratio. Needs sqlite3 and python3 on PATH.
set -e
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
N=${1:-100000}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTROPE_BENCH=ON -DVANTROPE_GUI=OFF \
      -DVANTROPE_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j2 --target vantrope >/dev/null
WORK=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/external-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# The table and the CSV: a tiny dBASE III writer (header, 32-byte column descriptors,
# space-padded records, end mark).
python3 - "$WORK/people.dbf" "$WORK/in.csv" "$N" <<'PY'
import csv, struct, sys
dbf, out, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
cols = [("TITLE", 10), ("FIRST", 20), ("SURNAME", 30), ("INITIALS", 3), ("ADDR1", 30),
        ("ADDR2", 30), ("ADDR3", 30), ("TOWN", 20), ("COUNTY", 20), ("POSTCODE", 20),
        ("COUNTRY", 20), ("TEL", 20), ("FAX", 20), ("MOBILE", 20), ("COMPANY", 50),
        ("COMPTEL", 20), ("COMMENTS", 100)]
def row(i):
    return ["Mr", "John %d" % i, "Smith, Jr %d" % i, "J", "%d High St" % i,
            "Flat \"%d\"" % (i % 9), "", "Leeds", "West Yorkshire", "LS%d 1AA" % (i % 99),
            "England", "0113 %06d" % i, "", "07700 %06d" % i, "Acme %d Ltd" % (i % 500),
            "", "note %d" % i]
reclen = 1 + sum(w for _, w in cols)
hdrlen = 32 + 32 * len(cols) + 1
with open(dbf, "wb") as f:
    f.write(struct.pack("<B3BIHH20x", 0x03, 126, 12, 14, n, hdrlen, reclen))
    for name, w in cols:
        f.write(struct.pack("<11sc4xBB14x", name.encode(), b"C", w, 0))
    f.write(b"\r")
    for i in range(n):
        f.write(b" " + b"".join(v.encode("cp1252").ljust(w)[:w] for v, (_, w) in zip(row(i), cols)))
    f.write(b"\x1a")
with open(out, "w", newline="") as f:
    w = csv.writer(f)
    for i in range(n):
        w.writerow([i + 1] + row(i) + [""] + [""] * 10)
PY
export XDG_CONFIG_HOME="$WORK/config" VANTROPE_USER=BENCH
mkdir "$WORK/prog" "$WORK/base"
"$BUILD/vantrope" create --dir "$WORK/base" >/dev/null
# The baseline table: the schema of a new database, without the engine's hidden row key,
# its sequence table and the Header table.
sqlite3 "$WORK/base/VANTROPE.MDB" .schema | grep -v -i -e "Header" -e "sqlite_sequence" |
    sed 's/"Row_Key" INTEGER PRIMARY KEY AUTOINCREMENT, //' > "$WORK/schema.sql"
"$BUILD/vantrope" create --dir "$WORK/prog" >/dev/null
TIME="/usr/bin/time -f %e:%M"
base=$( { $TIME sqlite3 -bail "$WORK/sqlite.db" ".read $WORK/schema.sql" ".import --csv $WORK/in.csv Records" >/dev/null; } 2>&1 | tail -1)
test "$(sqlite3 "$WORK/sqlite.db" "SELECT count(*) FROM Records")" = "$N" ||
    { echo "sqlite3 .import did not store every row" >&2; exit 1; }
prog=$( { $TIME "$BUILD/vantrope" import --dir "$WORK/prog" --external "$WORK/people.dbf" \
    --format "dBASE III" --map Title=TITLE --map "First Name=FIRST" --map Surname=SURNAME \
    --map Initials=INITIALS --map "Address Line 1=ADDR1" --map "Address Line 2=ADDR2" \
    --map "Address Line 3=ADDR3" --map Town=TOWN --map County=COUNTY --map Postcode=POSTCODE \
    --map Country=COUNTRY --map Telephone=TEL --map Facsimile=FAX --map "Mobile Telephone=MOBILE" \
    --map "Company Name=COMPANY" --map "Company Telephone=COMPTEL" --map Comments=COMMENTS \
    >"$WORK/prog.out"; } 2>&1 | tail -1)
test "$(cat "$WORK/prog.out")" = "$N Records Imported OK" ||
    { echo "the external import did not store every row: $(cat "$WORK/prog.out")" >&2; exit 1; }
echo "records: $N"
echo "sqlite3 .import --csv:   ${base%%:*} s, peak RSS ${base##*:} KB"
echo "vantrope import --external: ${prog%%:*} s, peak RSS ${prog##*:} KB"
python3 -c "import sys; print('import / sqlite3: %.1fx' % (float(sys.argv[2]) / float(sys.argv[1])))" \
    "${base%%:*}" "${prog%%:*}"
