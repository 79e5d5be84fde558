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
    SELECT x, 'Mr', 'First' || (x % 977), 'Name' || ((x * 7919) % $2), x || ' High Street', 'Town' || (x % 50), 'PC' || (x % 9999), 'Company' || (x % 3001), 'note', '' FROM generate_series(1, $2) x;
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
time_command() { # location command
  local loc=$1
  case $2 in
    add) median "$v" add --dir "$loc" Surname=Flat ;;
    edit) median "$v" edit 5 --dir "$loc" Comments=changed ;;
    delete)
      # Each round deletes a record added for it.
      local times=() a b n
      for _ in $(seq "$ROUNDS"); do
        n=$("$v" add --dir "$loc" Surname=Gone)
        a=$(now)
        "$v" delete "$n" --dir "$loc" >/dev/null 2>&1 || true
        b=$(now)
        times+=("$(echo "$b - $a" | bc -l)")
      done
      printf '%s\n' "${times[@]}" | sort -g | awk '{t[NR]=$1} END {printf "%.3f", t[int((NR+1)/2)]}'
      ;;
    print) median "$v" print 5 --out "$work/p.pdf" --dir "$loc" ;;
    # The surname the add rounds gave: the same records match on every book, so the figure
    # shows the look-up's cost, not that of a reply that grows with the book.
    lookup) median "$v" lookup --dir "$loc" "Flat" ;;
    header) median "$v" header --dir "$loc" ;;
    locks) median "$v" locks --dir "$loc" ;;
  esac
}

# OFFICE_PARTS picks parts by name (flat, adds, relay, list); all by default.
parts=" ${OFFICE_PARTS:-flat adds relay list} "
part() { [[ $parts == *" $1 "* ]]; }

if part flat; then
echo "== flat cost: seconds per command (median of $ROUNDS), ratio to the smallest book =="
sizes=(10000 100000)
[ "$FLAT_MILLION" = 1 ] && sizes+=(1000000)
for store in file server; do
  declare -A base=()
  printf '%-7s %-8s' "$store" "records"
  for c in "${commands[@]}"; do printf ' %14s' "$c"; done
  echo
  for n in "${sizes[@]}"; do
    if [ $store = file ]; then
      loc="$work/flat$n"
      mkdir -p "$loc"
      fill_file "$loc" "$n"
    else
      loc=$(newdb "flat$n")
      fill_server "$loc" "$n"
    fi
    printf '%-7s %-8s' "" "$n"
    for c in "${commands[@]}"; do
      t=$(time_command "$loc" "$c")
      [ -z "${base[$c]:-}" ] && base[$c]=$t
      printf ' %6s (%5.2f)' "$t" "$(echo "$t / ${base[$c]}" | bc -l)"
    done
    echo
  done
  unset base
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
: >"$work/trips"
start_relay 0 "$work/trips"
sleep 0.2
: >"$work/trips"
via="postgresql://vantrope@127.0.0.1:$port/$db?sslmode=disable"
tick=$(getconf CLK_TCK)
before=$(server_ticks)
for i in $(seq $adds); do "$v" add --dir "$via" Surname="Trip$i" >/dev/null; done
after=$(server_ticks)
stop_relay
trips=$(awk '{s += $1} END {print s}' "$work/trips")
conns=$(wc -l <"$work/trips")
printf 'server processor time per add: %.2f ms (goal <= 3 ms)\n' \
  "$(echo "($after - $before) * 1000 / $tick / $adds" | bc -l)"
printf 'round trips per add: %.1f over %d connections (goal <= 6)\n' \
  "$(echo "$trips / $adds" | bc -l)" "$conns"
# The floor under the add's figure: the server's processor time for a connection that runs
# one empty statement, as each `vantrope add` is a process with a connection of its own.
before=$(server_ticks)
for _ in $(seq $adds); do psql -Atq "$loc" -c 'SELECT 1' >/dev/null; done
after=$(server_ticks)
bare=$(echo "($after - $before) * 1000 / $tick / $adds" | bc -l)
printf 'server processor time per bare connection (psql SELECT 1): %.2f ms\n' "$bare"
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
