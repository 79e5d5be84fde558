#!/usr/bin/env bash
# The steps of office_run.sh, run beside the throwaway server (VANTROPE_TEST_PG).
set -euo pipefail
v=$VANTROPE
work=$(mktemp -d)
relay_pid=
trap '[ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen VANTROPE_USER=BENCH
host=${VANTROPE_TEST_PG##*host=}
newdb() {
  psql -Atq "$VANTROPE_TEST_PG" -c "CREATE DATABASE $1"
  echo "${VANTROPE_TEST_PG/\/postgres?//$1?}"
}

# A book of N records, made by the stores' own tools; counters as the program keeps them.
fill_file() { # folder N
  "$v" create --dir "$1" >/dev/null
  sqlite3 "$1/VANTROPE.MDB" "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < $2)
    INSERT INTO Records (Record_Number, Title, First_Name, Surname, Address_Line_1, Suburb, Postcode, Company_Name, Comments, Locked_Flag)
    SELECT x, 'Mr', 'First' || (x % 977), 'Name' || ((x * 7919) % $2), x || ' High Street', 'Town' || (x % 50), 'PC' || (x % 9999), 'Company' || (x % 3001), 'note', '' FROM n;
    UPDATE Header SET Record_Count = $2, Next_Record_Number = $2 + 1;"
}
fill_server() { # location N
  "$v" create --dir "$1" >/dev/null
  psql -Atq "$1" -c "INSERT INTO \"Records\" (\"Record_Number\", \"Title\", \"First_Name\", \"Surname\", \"Address_Line_1\", \"Suburb\", \"Postcode\", \"Company_Name\", \"Comments\", \"Locked_Flag\")
    SELECT x, 'Mr', 'First' || (x % 977), 'Name' || ((x::bigint * 7919) % $2), x || ' High Street', 'Town' || (x % 50), 'PC' || (x % 9999), 'Company' || (x % 3001), 'note', '' FROM generate_series(1, $2) x;
    UPDATE \"Header\" SET \"Record_Count\" = $2, \"Next_Record_Number\" = $2 + 1; ANALYZE"
}

now() { date +%s.%N; }
# Median seconds of ROUNDS runs of a command (the command's output is dropped).
median() {
  local times=()
  for _ in $(seq "$ROUNDS"); do
    local a b
    a=$(now)
    "$@" >/dev/null 2>&1 || true
    b=$(now)
    times+=("$(echo "$b - $a" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{t[NR]=$1} END {printf "%.3f", t[int((NR+1)/2)]}'
}

commands=(add edit delete print lookup header locks)
# Seconds of one run of a command on the book at `loc` (the command's output is dropped).
run_once() { # location command
  local loc=$1 a b n
  case $2 in
    add) set -- "$v" add --dir "$loc" Surname=Flat ;;
    edit) set -- "$v" edit 5 --dir "$loc" Comments=changed ;;
    # Each run deletes a record added for it.
    delete)
      n=$("$v" add --dir "$loc" Surname=Gone)
      set -- "$v" delete "$n" --dir "$loc"
      ;;
    print) set -- "$v" print 5 --out "$work/p.pdf" --dir "$loc" ;;
    # The surname the add runs gave: the same records match on every book, so the figure
    # shows the look-up's cost, not that of a reply that grows with the book.
    lookup) set -- "$v" lookup --dir "$loc" "Flat" ;;
    header) set -- "$v" header --dir "$loc" ;;
    locks) set -- "$v" locks --dir "$loc" ;;
  esac
  a=$(now)
  "$@" >/dev/null 2>&1 || true
  b=$(now)
  echo "$b - $a" | bc -l
}
median_of() { sort -g "$1" | awk '{t[NR]=$1} END {printf "%.3f", t[int((NR+1)/2)]}'; }

# OFFICE_PARTS picks parts by name (flat, adds, relay, list); all by default.
parts=" ${OFFICE_PARTS:-flat adds relay list} "
part() { [[ $parts == *" $1 "* ]]; }

if part flat; then
# Runs of ~10 ms swing with the machine's load: each figure is the median of 3 x ROUNDS
# runs, taken in turn on every book, so that a change of load falls on all books alike.
flat_rounds=$((3 * ROUNDS))
echo "== flat cost: seconds per command (median of $flat_rounds, the books in turn), ratio to the smallest book =="
sizes=(10000 100000)
[ "$FLAT_MILLION" = 1 ] && sizes+=(1000000)
for store in file server; do
  declare -A at=()
  for n in "${sizes[@]}"; do
    if [ $store = file ]; then
      at[$n]="$work/flat$n"
      mkdir -p "${at[$n]}"
      fill_file "${at[$n]}" "$n"
    else
      at[$n]=$(newdb "flat$n")
      fill_server "${at[$n]}" "$n"
    fi
  done
  for c in "${commands[@]}"; do
    for _ in $(seq "$flat_rounds"); do
      for n in "${sizes[@]}"; do run_once "${at[$n]}" "$c" >>"$work/t.$store.$n.$c"; done
    done
  done
  printf '%-7s %-8s' "$store" "records"
  for c in "${commands[@]}"; do printf ' %14s' "$c"; done
  echo
  for n in "${sizes[@]}"; do
    printf '%-7s %-8s' "" "$n"
    for c in "${commands[@]}"; do
      t=$(median_of "$work/t.$store.$n.$c")
      b=$(median_of "$work/t.$store.${sizes[0]}.$c")
      printf ' %6s (%5.2f)' "$t" "$(echo "$t / $b" | bc -l)"
    done
    echo
  done
  unset at
done
fi

# The server's processor time: every server process's user and system time, and that of
# the exited ones as the postmaster's children's time, in clock ticks.
server_ticks() {
  local pm total=0 pid
  pm=$(head -1 "$(dirname "$host")/$(basename "$host")/data/postmaster.pid" 2>/dev/null || true)
  [ -z "$pm" ] && pm=$(pgrep -o -x postgres)
  for pid in $pm $(pgrep -P "$pm"); do
    # Fields 14-17: utime stime cutime cstime; the children's times only for the postmaster.
    read -r -a f <<<"$(sed 's/.*) //' "/proc/$pid/stat")"
    total=$((total + f[11] + f[12]))
    [ "$pid" = "$pm" ] && total=$((total + f[13] + f[14]))
  done
  echo "$total"
}

# Starts the relay in this shell (not in a command substitution, which would wait for it):
# sets port and relay_pid.
start_relay() { # delay-ms count-file
  port=$((20000 + RANDOM % 20000))
  python3 "$BENCH_ROOT/bench/store/relay.py" "$port" "$host/.s.PGSQL.5432" "$1" "$2" >/dev/null 2>&1 &
  relay_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
  done
}
stop_relay() { kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true; relay_pid=; }

loc=$(newdb adds)
fill_server "$loc" 100000
db=${loc%%\?*}
db=${db##*/}
if part adds; then
echo "== vantrope add on the server: processor time and round trips =="
adds=50
# The server's own statistics of the statements (pg_stat_statements, planning included) and
# of the database's sessions (pg_stat_database); the module is loaded by restarting the
# throwaway server with it (the options it was started with are kept).
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as=()
[ "$(id -u)" = 0 ] && as=(runuser -u nobody --)
# Restarts the throwaway server with these libraries loaded at its start.
restart_with() { # library...
  local list
  list=$(printf "'%s', " "$@")
  psql -Atq "$VANTROPE_TEST_PG" -c "ALTER SYSTEM SET shared_preload_libraries = ${list%, }" >/dev/null &&
    "${as[@]}" "$pgbin/pg_ctl" -D "$host/data" -l "$host/server.log" -w -m fast restart >/dev/null
}
statements=0
if restart_with pg_stat_statements &&
  psql -Atq "$VANTROPE_TEST_PG" -c "CREATE EXTENSION IF NOT EXISTS pg_stat_statements" \
    -c "ALTER SYSTEM SET pg_stat_statements.track_planning = on" -c "SELECT pg_reload_conf()" >/dev/null; then
  statements=1
fi
stat() { psql -Atq "$VANTROPE_TEST_PG" -c "$1"; }
session_times() { # active_time session_time (ms) of the bench database
  stat "SELECT active_time, session_time FROM pg_stat_database WHERE datname = '$db'"
}
# Runs `$@` $adds times and prints: /proc ms, statements ms, active ms, session ms per run.
server_costs() {
  local before after b_act b_ses a_act a_ses
  [ $statements = 1 ] && stat "SELECT pg_stat_statements_reset()" >/dev/null
  IFS='|' read -r b_act b_ses <<<"$(session_times)"
  before=$(server_ticks)
  for i in $(seq $adds); do "$@" "$i" >/dev/null; done
  after=$(server_ticks)
  IFS='|' read -r a_act a_ses <<<"$(session_times)"
  local st=nan
  [ $statements = 1 ] && st=$(stat "SELECT coalesce(sum(total_exec_time + total_plan_time), 0) / $adds
    FROM pg_stat_statements s JOIN pg_database d ON d.oid = s.dbid WHERE d.datname = '$db'")
  printf '%s %s %s %s\n' "$(echo "($after - $before) * 1000 / $tick / $adds" | bc -l)" "$st" \
    "$(echo "($a_act - $b_act) / $adds" | bc -l)" "$(echo "($a_ses - $b_ses) / $adds" | bc -l)"
}
tick=$(getconf CLK_TCK)
: >"$work/trips"
start_relay 0 "$work/trips"
sleep 0.2
: >"$work/trips"
via="postgresql://vantrope@127.0.0.1:$port/$db?sslmode=disable"
one_add() { "$v" add --dir "$via" Surname="Trip$1"; }
read -r proc st act ses <<<"$(server_costs one_add)"
stop_relay
trips=$(awk '{s += $1} END {print s}' "$work/trips")
conns=$(wc -l <"$work/trips")
printf 'server processor time per add, /proc of every server process: %.2f ms (goal <= 3 ms)\n' "$proc"
printf 'server time per add from its statistics: statements (execution and planning) %.2f ms, ' "$st"
printf 'active %.2f ms, session %.2f ms (goal <= 3 ms)\n' "$act" "$ses"
if [ $statements = 1 ]; then
  echo "  the add's statements, ms per add (pg_stat_statements):"
  stat "SELECT to_char((total_exec_time + total_plan_time) / $adds, 'FM990.000') || E'\t' || calls / $adds || E'\t' || left(regexp_replace(query, '\s+', ' ', 'g'), 90)
    FROM pg_stat_statements s JOIN pg_database d ON d.oid = s.dbid WHERE d.datname = '$db'
    ORDER BY total_exec_time + total_plan_time DESC LIMIT 8" | sed 's/^/    /'
fi
printf 'round trips per add: %.1f over %d connections (goal <= 6)\n' \
  "$(echo "$trips / $adds" | bc -l)" "$conns"
# The floor under the add's figures: a connection that runs one empty statement, as each
# `vantrope add` is a process with a connection of its own.
bare() { psql -Atq "$loc" -c 'SELECT 1'; }
read -r proc st act ses <<<"$(server_costs bare)"
printf 'per bare connection (psql SELECT 1): /proc %.2f ms, statements %.2f ms, active %.2f ms, session %.2f ms\n' \
  "$proc" "$st" "$act" "$ses"

fi

if part relay; then
echo "== through a link of 10 ms each way (median of $ROUNDS) =="
start_relay 10 "$work/trips"
via="postgresql://vantrope@127.0.0.1:$port/$db?sslmode=disable"
printf 'add: %s s (goal <= 0.2 s)\n' "$(median "$v" add --dir "$via" Surname=Far)"
# Stopped after 60 s: far past the goal.
if timeout 60 "$v" list --dir "$via" >/dev/null 2>&1; then
  printf 'list of 100,000: %s s (goal <= 2 s)\n' "$(median "$v" list --dir "$via")"
else
  echo 'list of 100,000: more than 60 s, stopped (goal <= 2 s)'
fi
# The window's own start-up (offscreen) up to the first record shown, on the same book.
startup=${STARTUP_BENCH:-$BENCH_ROOT/build/bench/startup_bench}
if [ -x "$startup" ]; then
  printf 'window start-up to the first record: %s s (goal <= 1.5 s)\n' \
    "$("$startup" "$via" "$ROUNDS")"
else
  echo "window start-up: $startup not built (configure with -DVANTROPE_BENCH=ON -DVANTROPE_GUI=ON)"
fi
src="$work/copysrc"
mkdir -p "$src"
fill_file "$src" 100000
# Median seconds of ROUNDS copies of the file, each into a new database NAME1, NAME2 ...;
# FUNCTION turns a database name into the location copied to.
time_copies() { # name function
  local times=() r target tdb a b
  for r in $(seq "$ROUNDS"); do
    target=$(newdb "$1$r")
    tdb=${target%%\?*}
    tdb=${tdb##*/}
    a=$(now)
    "$v" copy --from "$src" --to "$("$2" "$tdb")" >/dev/null
    b=$(now)
    times+=("$(echo "$b - $a" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{t[NR]=$1} END {printf "%.3f", t[int((NR+1)/2)]}'
}
relayed() { echo "postgresql://vantrope@127.0.0.1:$port/$1?sslmode=disable"; }
direct() { echo "${VANTROPE_TEST_PG/\/postgres?//$1?}"; }
printf 'copy of 100,000: %s s (goal <= 10 s)\n' "$(time_copies far relayed)"
stop_relay
# The relay's own cost for a bulk transfer: the same copy through it without delay, and
# straight to the server's socket.
start_relay 0 "$work/trips"
through=$(time_copies near relayed)
stop_relay
straight=$(time_copies straight direct)
printf 'copy without delay: through the relay %s s, straight %s s, ratio %.2f\n' \
  "$through" "$straight" "$(echo "$through / $straight" | bc -l)"
fi

if part list; then
echo "== list against psql, same ordered query, local server =="
# psql reads the columns the list reads (its three default columns and the number).
list=$(median "$v" list --dir "$loc")
psqlt=$(median psql -Atq "$loc" -c 'SELECT "Record_Number", "Surname", "Title", "First_Name", "Company_Name", "Telephone" FROM "Records" ORDER BY lower("Surname" COLLATE "C") NULLS FIRST, "Row_Key"')
printf 'list %s s, psql %s s, ratio %.2f (goal <= 2)\n' "$list" "$psqlt" "$(echo "$list / $psqlt" | bc -l)"
fi
