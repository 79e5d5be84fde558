#!/bin/sh
# Export and mail-merge benchmark.
#
#   bench/transfer/run.sh [RECORDS]        (default 100000)
#
# Builds an optimised vantrope (BUILD_DIR, default build-bench at the top of the
# repository; no window, no tests), then, in a fresh folder under BENCH_DIR (default the
# system temp folder):
#   1. creates VANTROPE.MDB and fills it with RECORDS generated records (sqlite3 shell);
#   2. times `vantrope export` of four fields (Title, First Name, Surname, Postcode,
#      delimited) against `sqlite3 -csv` writing the same four columns in the same order
#      (the cursor's: by Surname);
#   3. times `vantrope mailmerge` (Word flavour, default settings) against `sqlite3 -csv`
#      writing the same seven columns (name, company, the address columns, country) built
#      in SQL, in the same order;
#   4. prints each time (best of three), the ratios (goal: at most 1.5) and the peak
#      resident set of every job.
# Needs the sqlite3 shell and /usr/bin/time. Not part of ctest.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
N=${1:-100000}
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTROPE_BENCH=ON -DVANTROPE_GUI=OFF \
          -DVANTROPE_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j2 --target vantrope >/dev/null
V=$BUILD/vantrope
DIR=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/vantrope-transfer-XXXXXX")
trap 'rm -rf "$DIR"' EXIT
export XDG_CONFIG_HOME="$DIR/config" VANTROPE_USER=BENCH
DB="$DIR/VANTROPE.MDB"

"$V" create --dir "$DIR" >/dev/null
sqlite3 "$DB" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $N)
INSERT INTO Records (Record_Number, Title, First_Name, Surname, Initials, Address_Line_1,
                     Address_Line_2, Address_Line_3, Suburb, State, Postcode, Country,
                     Telephone, Fax, Mobile_Telephone, Company_Name, Company_Telephone,
                     Comments, Locked_Flag)
SELECT i,
       CASE i % 4 WHEN 0 THEN 'Mr' WHEN 1 THEN 'Mrs' WHEN 2 THEN 'Dr' ELSE '' END,
       'Forename' || (i % 97), 'Surname' || (i * 7919 % 100003), 'AB',
       (i % 300) || ' High Street', CASE i % 3 WHEN 0 THEN 'The Old Mill' ELSE '' END, '',
       'Leeds', 'West Yorkshire', 'LS' || (i % 30) || ' 1AA',
       CASE i % 5 WHEN 0 THEN 'France' ELSE 'United Kingdom' END,
       '0113 ' || (100000 + i), '', '', CASE i % 4 WHEN 0 THEN 'Acme, Ltd' ELSE '' END, '',
       '', ''
FROM n;
UPDATE Header SET Record_Count = $N, Next_Record_Number = $N + 1;
COMMIT;
SQL

# best of three: prints "SECONDS PEAK_KB" of the command
best() {
    b=""
    for _ in 1 2 3; do
        /usr/bin/time -f "%e %M" -o "$DIR/time" "$@" >/dev/null 2>"$DIR/err" || {
            cat "$DIR/err" >&2
            exit 1
        }
        t=$(cat "$DIR/time")
        if [ -z "$b" ] || [ "$(echo "$t $b" | awk '{print ($1 < $3)}')" = 1 ]; then b=$t; fi
    done
    echo "$b"
}

EXPORT=$(best "$V" export --dir "$DIR" --out "$DIR/export.txt" --overwrite \
    --field Title --field "First Name" --field Surname --field Postcode)
EXPORT_SQL=$(best sqlite3 -csv "$DB" -cmd ".output $DIR/export.csv" \
    "SELECT trim(Title), trim(First_Name), trim(Surname), trim(Postcode) FROM Records
     ORDER BY Surname")
MERGE=$(best "$V" mailmerge --dir "$DIR" --out "$DIR/merge.txt" --overwrite)
MERGE_SQL=$(best sqlite3 -csv "$DB" -cmd ".output $DIR/merge.csv" \
    "SELECT trim(Title || ' ' || First_Name || ' ' || Initials || ' ' || Surname),
            Company_Name, Address_Line_1, Address_Line_2,
            trim(Suburb || ' ' || State || ' ' || Postcode), '',
            CASE WHEN upper(Country) = 'UNITED KINGDOM' THEN '' ELSE Country END
     FROM Records ORDER BY Surname")

lines=$(wc -l <"$DIR/export.txt")
[ "$lines" -eq "$N" ] || { echo "export wrote $lines lines, not $N" >&2; exit 1; }
echo "Export and mail-merge benchmark: $N records"
echo "$EXPORT $EXPORT_SQL $MERGE $MERGE_SQL" | awk '{
    printf "  export (4 fields, delimited)   %7.2f s  peak %7d KB\n", $1, $2
    printf "  sqlite3 -csv, same 4 columns   %7.2f s  peak %7d KB   ratio %.2f\n", $3, $4, $1 / ($3 > 0 ? $3 : 0.01)
    printf "  mailmerge (Word flavour)       %7.2f s  peak %7d KB\n", $5, $6
    printf "  sqlite3 -csv, same 7 columns   %7.2f s  peak %7d KB   ratio %.2f\n", $7, $8, $5 / ($7 > 0 ? $7 : 0.01)
}'
