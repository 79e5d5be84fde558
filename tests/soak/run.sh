#!/usr/bin/env bash
# The lock soak: K worker processes race edits, deletes, adds and lock clears on one
# database while workers are killed at random; then the file is checked.
#   tests/soak/run.sh [-k WORKERS] [-t SECONDS] [-r RECORDS] [--keep DIR]
# Builds a Release `vantrope` in build-soak first (set VANTROPE_BIN to use another).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
if [[ -z "${VANTROPE_BIN:-}" ]]; then
  cmake -S "$root" -B "$root/build-soak" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVANTROPE_GUI=OFF -DVANTROPE_TESTS=OFF >/dev/null
  cmake --build "$root/build-soak" --target vantrope -j2 >/dev/null
  VANTROPE_BIN="$(find "$root/build-soak" -maxdepth 3 -type f -name vantrope -perm -u+x | head -1)"
fi
exec python3 "$root/tests/soak/soak.py" --bin "$VANTROPE_BIN" "$@"
