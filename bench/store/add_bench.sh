#!/usr/bin/env bash
# Eight stations add 500 records each to one database at once with `vantrope add`, then
# the numbers and counters are checked: 4,000 distinct numbers, Record_Count 4,000,
# Next_Record_Number 4,001. Prints the throughput and the duplicate-number retries.
#
#   bench/store/add_bench.sh [path/to/vantrope] [stations] [records-per-station] [LOCATION]
#
# LOCATION is an empty server database (postgresql://...); without it, a new folder.
set -euo pipefail
v=${1:-build/vantrope}
stations=${2:-8}
per=${3:-500}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME="$dir/config"
loc=${4:-$dir}
"$v" create --dir "$loc" >/dev/null
start=$(date +%s.%N)
for s in $(seq 1 "$stations"); do
  (
    for i in $(seq 1 "$per"); do
      "$v" add --dir "$loc" --user "ST$s" Surname="Station$s" First_Name="N$i" >>"$dir/numbers.$s" || echo "$s $i" >>"$dir/failures"
    done
  ) &
done
wait
end=$(date +%s.%N)
total=$((stations * per))
distinct=$(cat "$dir"/numbers.* | sort -u | wc -l)
rows=$(( $("$v" records --dir "$loc" | wc -l) - 1 ))
count=$("$v" header --dir "$loc" | awk -F'\t' '$1=="Record_Count"{print $2}')
next=$("$v" header --dir "$loc" | awk -F'\t' '$1=="Next_Record_Number"{print $2}')
secs=$(echo "$end - $start" | bc -l)
echo "stations $stations x $per adds: $total"
echo "distinct numbers $distinct, rows $rows, Record_Count $count, Next_Record_Number $next"
failures=0
if [ -f "$dir/failures" ]; then failures=$(wc -l <"$dir/failures"); fi
echo "failed adds $failures"
echo "duplicate-number retries $((next - 1 - count))"
printf 'elapsed %.1f s, throughput %.0f adds/s (each add is one process start)\n' "$secs" "$(echo "$total / $secs" | bc -l)"
ok=1
[ "$failures" -eq 0 ] && [ "$distinct" -eq "$total" ] && [ "$rows" -eq "$total" ] && [ "$count" -eq "$total" ] && [ "$next" -eq $((total + 1)) ] || ok=0
[ $ok -eq 1 ] && echo "counts exact" || { echo "COUNTS WRONG"; exit 1; }
