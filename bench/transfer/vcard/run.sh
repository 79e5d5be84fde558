#!/bin/sh
# vCard round-trip benchmark.
#
#   bench/transfer/vcard/run.sh [RECORDS]        (default 100000)
#
# Builds an optimised vantrope (BUILD_DIR, default build-bench at the top of the repository;
# no window, no tests), fills a new VANTROPE.MDB with RECORDS generated records (sqlite3
# shell; extra fields Email, Web and Birthday), and in one run times:
#   1. the vCard round trip: `export --vcard`, then `import --vcard` of that file into a
#      new database;
#   2. the delimited round trip of the same database: `export` of every field the export
#      lists, then `import --delimited` of that file into a new database;
# and prints both times, their ratio (goal: at most 2) and each job's peak resident set.
# Then it compares `vantrope records` of the vCard copy with the original, row by row
# (matched by surname, forename, first address line and telephone), and names every
# column that differs with the number of rows it differs in: what a card does not carry.
# Needs the sqlite3 shell, python3 and /usr/bin/time. Not part of ctest.
set -e
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
N=${1:-100000}
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTROPE_BENCH=ON -DVANTROPE_GUI=OFF \
          -DVANTROPE_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j2 --target vantrope >/dev/null
V=$BUILD/vantrope
DIR=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/vantrope-vcard-XXXXXX")
trap 'rm -rf "$DIR"' EXIT
export XDG_CONFIG_HOME="$DIR/config" VANTROPE_USER=BENCH
mkdir "$DIR/source" "$DIR/vcard" "$DIR/delimited"
EXTRAS="--extra Email:60 --extra Web:60 --extra Birthday:10"
for d in source vcard delimited; do "$V" create --dir "$DIR/$d" $EXTRAS >/dev/null; done

# Initials: the forename's own (carried), with one more letter (carried as an additional
# name), or unrelated to the forename (not carried). Comments with the characters a card
# escapes: comma, semicolon, backslash and line feeds.
sqlite3 "$DIR/source/VANTROPE.MDB" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $N)
INSERT INTO Records (Record_Number, Title, First_Name, Surname, Initials, Address_Line_1,
                     Address_Line_2, Address_Line_3, Suburb, State, Postcode, Country,
                     Telephone, Fax, Mobile_Telephone, Company_Name, Company_Telephone,
                     Comments, Extra_Field_1, Extra_Field_2, Extra_Field_3, Locked_Flag)
SELECT i,
       CASE i % 4 WHEN 0 THEN 'Mr' WHEN 1 THEN 'Mrs' WHEN 2 THEN 'Dr' ELSE '' END,
       'Forename' || (i % 97), 'Surname' || (i * 7919 % 100003),
       CASE i % 3 WHEN 0 THEN 'F' WHEN 1 THEN 'FP' ELSE 'AB' END,
       (i % 300) || ' High Street', CASE i % 3 WHEN 0 THEN 'The Old Mill' ELSE '' END,
       CASE i % 7 WHEN 0 THEN 'Back Lane' ELSE '' END,
       'Leeds', 'West Yorkshire', 'LS' || (i % 30) || ' 1AA',
       CASE i % 5 WHEN 0 THEN 'France' ELSE 'United Kingdom' END,
       '0113 ' || (100000 + i), CASE i % 6 WHEN 0 THEN '0113 999' ELSE '' END,
       '07700 ' || (900000 + i), CASE i % 4 WHEN 0 THEN 'Acme, Ltd' ELSE '' END,
       CASE i % 4 WHEN 0 THEN '0113 555' ELSE '' END,
       CASE i % 10 WHEN 0 THEN 'Call first; ask for the buyer, not reception.' || char(10) ||
            'Files in C:\\clients\\' || i ELSE '' END,
       'person' || i || '@example.co.uk', CASE i % 2 WHEN 0 THEN 'https://example.co.uk/' || i ELSE '' END,
       '1970-01-01', ''
FROM n;
UPDATE Header SET Record_Count = $N, Next_Record_Number = $N + 1;
COMMIT;
SQL

# runs a command once: prints "SECONDS PEAK_KB"
timed() {
    /usr/bin/time -f "%e %M" -o "$DIR/time" "$@" >"$DIR/out" 2>"$DIR/err" || {
        cat "$DIR/out" "$DIR/err" >&2
        exit 1
    }
    cat "$DIR/time"
}

VEXP=$(timed "$V" export --dir "$DIR/source" --vcard --out "$DIR/cards.vcf")
VIMP=$(timed "$V" import --dir "$DIR/vcard" --vcard "$DIR/cards.vcf")
grep -qx "$N Records Imported" "$DIR/out" || { echo "vCard import: $(cat "$DIR/out")" >&2; exit 1; }

set -- Title "First Name" Surname Initials "Address Line 1" "Address Line 2" "Address Line 3" \
    Suburb State Postcode Country Telephone Fax "Mobile Telephone" "Company Name" \
    "Company Telephone" Email Web Birthday
FIELDS=""
for f in "$@"; do FIELDS="$FIELDS --field '$f'"; done
DEXP=$(eval timed "$V" export --dir "'$DIR/source'" --out "'$DIR/records.txt'" $FIELDS)
# The import's names for suburb, state and postcode follow the edition.
EDITION=$(sed -n 's/^VANTROPE_EDITION:STRING=//p' "$BUILD/CMakeCache.txt")
MAPS=""
for f in "$@"; do
    case "$EDITION:$f" in
        UK:Suburb) f=Town ;;
        UK:State) f=County ;;
        USA:Postcode) f=Zipcode ;;
    esac
    MAPS="$MAPS --map '$f'"
done
DIMP=$(eval timed "$V" import --dir "'$DIR/delimited'" --delimited "'$DIR/records.txt'" $MAPS)
grep -qx "$N Records Imported" "$DIR/out" || { echo "delimited import: $(cat "$DIR/out")" >&2; exit 1; }

echo "vCard round-trip benchmark: $N records"
echo "$VEXP $VIMP $DEXP $DIMP" | awk '{
    v = $1 + $3; d = $5 + $7
    printf "  export --vcard            %7.2f s  peak %7d KB\n", $1, $2
    printf "  import --vcard            %7.2f s  peak %7d KB\n", $3, $4
    printf "  export (19 fields)        %7.2f s  peak %7d KB\n", $5, $6
    printf "  import --delimited        %7.2f s  peak %7d KB\n", $7, $8
    printf "  round trip: vCard %.2f s, delimited %.2f s, ratio %.2f (goal: at most 2)\n", v, d, v / (d > 0 ? d : 0.01)
}'

"$V" records --dir "$DIR/source" >"$DIR/source.tsv"
"$V" records --dir "$DIR/vcard" >"$DIR/vcard.tsv"
python3 - "$DIR/source.tsv" "$DIR/vcard.tsv" <<'PY'
import sys
def rows(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    names = lines[0].split("\t")
    return names, [dict(zip(names, l.split("\t"))) for l in lines[1:] if l]
names, a = rows(sys.argv[1])
_, b = rows(sys.argv[2])
key = lambda r: (r["Surname"], r["First_Name"], r["Address_Line_1"], r["Telephone"])
b = {key(r): r for r in b}
missing = sum(1 for r in a if key(r) not in b)
differ = {}
for r in a:
    c = b.get(key(r))
    if c is None:
        continue
    for n in names:
        if n != "Record_Number" and r[n] != c[n]:
            differ[n] = differ.get(n, 0) + 1
print("  records after the vCard round trip: %d of %d found again" % (len(a) - missing, len(a)))
print("  columns that differ (besides Record_Number): " +
      (", ".join("%s in %d rows" % kv for kv in sorted(differ.items())) or "none"))
PY
