#!/usr/bin/env bash
# Fuzzes the external readers, the delimited reader and the vCard reader: builds the drivers
# with AddressSanitizer and UBSan in build-fuzz/ and runs each family for N seconds (default
# 60). Inputs that crash or hang a reader are kept in the family's fixtures folder under
# fuzz-found/ (tests/transfer/fixtures/external/, .../delimited/ or .../vcard/), where the
# tests replay them.
#
#   tests/fuzz/run.sh [SECONDS] [FAMILY...]      (SEED=n in the environment repeats a run)
set -uo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
shift || true
families=("$@")
[ ${#families[@]} -eq 0 ] && families=(access paradox dbf delimited vcard)
build=build-fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTROPE_SANITIZE=ON \
  -DVANTROPE_GUI=OFF -DVANTROPE_FUZZ=ON >/dev/null || exit 1
cmake --build "$build" --target vt_fuzz_external vt_fuzz_delimited vt_fuzz_vcard -j 2 >/dev/null || exit 1

# A family's driver (with its arguments) and its fixtures folder.
family_driver() {
  case $1 in
    vcard) driver=("$build/tests/fuzz/vt_fuzz_vcard"); fixtures=tests/transfer/fixtures/vcard ;;
    delimited) driver=("$build/tests/fuzz/vt_fuzz_delimited"); fixtures=tests/transfer/fixtures/delimited ;;
    *) driver=("$build/tests/fuzz/vt_fuzz_external" --family "$1")
       fixtures=tests/transfer/fixtures/external ;;
  esac
  found_dir=$fixtures/fuzz-found
}

# A request beyond 256 MB counts as allocating without bound; leaks are not the question.
export ASAN_OPTIONS=detect_leaks=0:max_allocation_size_mb=256:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1

status=0
for family in "${families[@]}"; do
  family_driver "$family"
  seed=${SEED:-$(( (RANDOM << 15) | RANDOM ))}
  end=$((SECONDS + seconds))
  survived=0
  kept=0
  runs=0
  while [ $SECONDS -lt $end ]; do
    work=$(mktemp -d)
    left=$((end - SECONDS))
    "${driver[@]}" --seconds "$left" --seed "$seed" --work "$work" \
      --fixtures "$fixtures" >"$work/out" 2>"$work/log"
    rc=$?
    runs=$((runs + 1))
    count=$(cat "$work/survived" 2>/dev/null || echo 0)
    if [ $rc -eq 0 ]; then
      survived=$((survived + count))
      sed 's/^/  /' "$work/out"
    else
      # The input being read when the process died is the one to keep.
      survived=$((survived + count))
      mkdir -p "$found_dir"
      for f in "$work"/input.*; do
        [ -e "$f" ] || continue
        ext=${f##*.}
        cp "$f" "$found_dir/$family-$seed-$count.$ext"
      done
      kept=$((kept + 1))
      status=1
      echo "$family: seed $seed input $count ended the driver (exit $rc); kept as $found_dir/$family-$seed-$count.*"
      grep -m 5 -E "ERROR|SUMMARY|runtime error|did not end|holds a NUL|went backwards|read back" \
        "$work/log" | sed 's/^/    /'
    fi
    rm -rf "$work"
    seed=$((seed + 1))
  done
  echo "$family: $survived inputs survived in ${seconds}s ($runs driver runs, $kept inputs kept)"
done
exit $status
