#!/bin/sh
# CardDAV benchmark: `vantrope serve` against Radicale with vdirsyncer as the client.
#
#   bench/serve/run.sh [RECORDS]        (default 10000)
#
# Uses VANTROPE (default build/vantrope: build it first with scripts/build --target vantrope
# build); needs radicale, vdirsyncer and the sqlite3 shell (apt-get install radicale
# vdirsyncer sqlite3; radicale is for this benchmark only, not for the tests). Not part of
# ctest. See serve_bench.py for what is measured.
#
#   python3 bench/serve/token_sync_bench.py [RECORDS]   (default 100000; VANTROPE as here)
#
# times a client that syncs as DAVx5 and Thunderbird do (sync-collection with its token,
# then multiget of the changed cards) beside vdirsyncer on a big book (VDIRSYNCER=0 leaves
# vdirsyncer out; VANTROPE_BASELINE=ANOTHER-BUILD adds its PROPFIND time for a ratio).
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export VANTROPE=${VANTROPE:-$ROOT/build/vantrope}
exec python3 "$ROOT/bench/serve/serve_bench.py" "${1:-10000}"
