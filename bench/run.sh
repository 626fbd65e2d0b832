#!/usr/bin/env bash
# The benchmark command: installs and builds what is missing, then measures
# the real program under Wine against a PostgreSQL server of its own, beside
# floors measured in the same run under the same conditions:
#
#   bash bench/run.sh           everything (about 20 minutes)
#   bash bench/run.sh --smoke   10,000 rows once, no million-row runs, one
#                               start-up each; checks that it all works and
#                               judges no timing
#
# Measured: the correction run (click on 确认改正 to the 处理完成！ box) of the
# tool, of a raw-ODBC program sending the same statements with the same
# per-row message processing (floor A), of the same without it (floor DB)
# and of one set-based update per table in the database (floor B); time per
# row as N grows; the tool's peak memory (VmHWM of its Wine process); and
# start-up to the dialog against a program that only connects and shows a
# window. The tables go to stdout and to bench/results/DATE-TIME.txt.
#
# What it makes lives under $TOOL_HOME (its own Wine prefix, wine-bench) and
# /var/tmp (its own PostgreSQL cluster); it starts its own Xvfb display and
# stops all of it when done.

# Bash reads a script as it runs it; in braces it reads the whole first, so
# that an edit of the checkout while a bench runs changes nothing underfoot.
{
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/.." && pwd)

smoke=
for arg in "$@"; do
  case $arg in
    --smoke) smoke=1 ;;
    -h | --help)
      sed -n '2,21s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
      exit 0
      ;;
    *)
      echo "bench: unknown argument '$arg' (try --help)" >&2
      exit 2
      ;;
  esac
done

say() { printf 'bench: [%4ss] %s\n' "$SECONDS" "$*" >&2; }
die() {
  printf 'bench: %s\n' "$*" >&2
  exit 1
}

. "$top/scripts/env.sh"
# Two benches with one TOOL_HOME would share the build, the prefix and the
# server. A pid file rather than a held lock: the servers started below would
# inherit the lock and keep it after a kill -9.
run=$TOOL_HOME/bench-run
mkdir -p "$run"
if [ -f "$run/run.pid" ]; then
  other=$(cat "$run/run.pid")
  if [ -n "$other" ] && [ "$other" != $$ ] && tr '\0' ' ' <"/proc/$other/cmdline" 2>/dev/null | grep -q 'bench/run\.sh'; then
    die "another bench (pid $other) is running with TOOL_HOME=$TOOL_HOME"
  fi
fi
echo $$ >"$run/run.pid"
log=$run/bench.log
: >"$log"

xvfb_pid='' pg_dir='' wine_started=''
# shellcheck disable=SC2317 # run by the traps
cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  set +e
  if [ -n "$wine_started" ]; then
    wineserver -k 2>/dev/null
    timeout 10 wineserver -w 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  [ -n "$pg_dir" ] && pg_down "$pg_dir"
  rm -f "$run/run.pid"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

INSTALL_QUIET=${INSTALL_QUIET-1} bash "$top/scripts/install.sh"
# Again: the locale it sets may only now exist.
. "$top/scripts/env.sh"
. "$top/scripts/wine.sh"
. "$top/scripts/build.sh"
. "$top/scripts/pg.sh"
say "building the tool and the bench programs"
build_target x86_64 Morvanthelic bench_driver bench_floor

# Everything from here on (server, Xvfb, Wine and the programs) runs on one
# CPU, the last, unless BENCH_CPUS names others ("0-2", "all": no limit). A
# run passes every row back and forth between the program, the wineserver
# and the server's backend. On a virtual machine, waking a process that
# sleeps on another CPU costs an interrupt there whose price follows the
# host's load: spread over three CPUs, runs of one program differed by more
# than twice and tool and floor of one round by up to a fifth. On one CPU
# each hand-over is a plain task switch and a run costs the work of all its
# processes: the rounds' tool/floor ratios at N = 100,000 stayed within 0.05
# of each other.
cores=$(nproc)
cpus=${BENCH_CPUS:-}
if [ -z "$cpus" ] && [ "$cores" -ge 2 ]; then cpus=$((cores - 1)); fi
[ "$cpus" != all ] || cpus=''
watch_cpus=''
if [ -n "$cpus" ]; then
  taskset -pc "$cpus" $$ >/dev/null || die "cannot keep to CPUs $cpus"
  # The rest, for the bench's own watching of the programs.
  watch_cpus=$(for part in ${cpus//,/ }; do seq "${part%-*}" "${part#*-}"; done | sort |
    comm -13 - <(seq 0 $((cores - 1)) | sort) | sort -n | paste -sd, -)
fi

build=$TOOL_HOME/build/x86_64
tool_exe=$build/Morvanthelic.exe
driver_exe=$build/bench/bench_driver.exe
floor_exe=$build/bench/bench_floor.exe

# --- the server ---------------------------------------------------------------

# Its own cluster per TOOL_HOME, apart from the tests' and the demo's; root's
# home is closed to the postgres user.
pg_dir=/var/tmp/paperkind-bench-$(id -u)/pg-$(printf '%s' "$TOOL_HOME" | cksum | cut -d' ' -f1)
pg_down "$pg_dir"
pg_up_free "$pg_dir" 55800 55899 || die "could not start the bench's PostgreSQL server"
pg_port=$PG_UP_PORT
sql() { pg_sql "$pg_dir" "$pg_port" "$@"; }
# An index on each code column. No autovacuum: half a table's rows change in a
# run, which would start it in the middle of the next one; every load ends
# with a vacuum of its own instead.
sql "create index if not exists lib_baokan_bk_code on dbo.lib_baokan (bk_code)" \
  "create index if not exists lib_bkzd_zd_code on dbo.lib_bkzd (zd_code)" \
  "create index if not exists lib_bkzdtmp_zd_code on dbo.lib_bkzdtmp (zd_code)" \
  "alter table dbo.lib_baokan set (autovacuum_enabled = off)" \
  "alter table dbo.lib_bkzd set (autovacuum_enabled = off)" \
  "alter table dbo.lib_bkzdtmp set (autovacuum_enabled = off)"
export ODBCINI=$run/odbc.ini
rm -f "$ODBCINI"
odbc_ini "$ODBCINI" LibODBC "$pg_port"
say "server on 127.0.0.1:$pg_port ($pg_dir)"

# --- display and Wine -----------------------------------------------------------

. "$top/scripts/xvfb.sh"
xvfb_start 150 199 "$run/xvfb.log" || die "could not start Xvfb (see $run/xvfb.log)"

INSTALL_QUIET=1 wine_prefix "$TOOL_HOME/wine-bench"
wineserver -p
wine_started=1
# Bare Xvfb has no window manager, and Wine's X11 driver waits up to 2 s for
# one whenever a window it hands to the manager goes away (the splash, the
# box, the dialog at exit). No timed interval of a correction run holds such a
# wait, so the runs go with that handshake off and spend no minutes on it;
# start-up is measured both ways.
x11_key='HKCU\Software\Wine\X11 Driver'
window_manager() {
  if [ "$1" = on ]; then
    wine reg delete "$x11_key" /v Managed /f </dev/null >>"$log" 2>&1 || true
  else
    wine reg add "$x11_key" /v Managed /t REG_SZ /d N /f </dev/null >>"$log" 2>&1
  fi
}
window_manager off
wine "$driver_exe" login LibODBC libuser libpass </dev/null >>"$log" 2>&1 || die "could not store the login (see $log)"
# One process holds the desktop for the whole run.
wine "$driver_exe" keep </dev/null >>"$log" 2>&1 &
say "display $DISPLAY, Wine prefix $WINEPREFIX, log $log"

# --- measuring ------------------------------------------------------------------

codes="n || '-' || lpad((n % 10000)::text, 4, '0')"
# Fresh tables before every run: codes 1-0001, 2-0002, ... (every odd prefix
# matches), each unique, none marked yet.
load() {
  loaded=("$@")
  sql "truncate dbo.lib_baokan, dbo.lib_bkzd, dbo.lib_bkzdtmp" \
    "insert into dbo.lib_baokan  select $codes, '1'    from generate_series(1, $1) n" \
    "insert into dbo.lib_bkzd    select $codes, '杂志' from generate_series(1, $2) n" \
    "insert into dbo.lib_bkzdtmp select $codes, '杂志' from generate_series(1, $3) n"
  sql "vacuum analyze dbo.lib_baokan" "vacuum analyze dbo.lib_bkzd" "vacuum analyze dbo.lib_bkzdtmp" "checkpoint"
}

# Every odd code marked and no other: the run did the whole work.
check_marked() {
  local got want
  got=$(sql "select (select count(*) from dbo.lib_baokan where bk_sign = '0') || ' ' ||
                    (select count(*) from dbo.lib_bkzd where zd_sign = '报纸') || ' ' ||
                    (select count(*) from dbo.lib_bkzdtmp where zd_sign = '报纸')")
  want="$(((loaded[0] + 1) / 2)) $(((loaded[1] + 1) / 2)) $(((loaded[2] + 1) / 2))"
  [ "$got" = "$want" ] || die "$1 marked $got rows, not $want"
}

# A "key=value" line of the driver's output (CR LF lines: a Windows program).
field() { tr -d '\r' <"$2" | sed -n "s/^$1=//p"; }

# The Linux process of a Windows program of this prefix (not the driver that
# names it on its command line).
find_pid() {
  local p first
  for p in $(pgrep -f "$1" 2>/dev/null); do
    first=$(tr '\0' '\n' <"/proc/$p/cmdline" 2>/dev/null | head -n 1) || continue
    case $first in *"$1") ;; *) continue ;; esac
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    echo "$p"
    return 0
  done
  return 0
}

# utime + stime of a Linux process, in clock ticks (its name may hold blanks).
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk '{ print $12 + $13 }'; }

# drive tool|floorA|floorDB: one correction run through bench_driver; sets
# run_s (click to box), cpu_s (the program's CPU time from just before the
# click, while it waits for it, to the box, while the box is held up) and
# peak_mib (its VmHWM then).
drive() {
  local what=$1 name args out=$run/drive.out
  case $what in
    tool) name=Morvanthelic.exe args=(TMorvanthelicMain "$tool_exe") ;;
    floorA) name=bench_floor.exe args=(BenchFloor "$floor_exe" LibODBC libuser libpass) ;;
    floorDB) name=bench_floor.exe args=(BenchFloor "$floor_exe" LibODBC libuser libpass nomessages) ;;
  esac
  : >"$out"
  loads+=" $(cut -d' ' -f1 /proc/loadavg)"
  wine "$driver_exe" run 300 "${args[@]}" </dev/null >"$out" 2>>"$log" &
  local dpid=$! hwm before after
  # Watched from outside the bench's CPUs: the watching starts a few
  # processes ten times a second.
  (
    [ -z "$watch_cpus" ] || taskset -pc "$watch_cpus" "$BASHPID" >/dev/null
    pid='' hwm=0 before='' after=''
    while kill -0 "$dpid" 2>/dev/null; do
      if [ -z "$pid" ] || [ ! -e "/proc/$pid" ]; then pid=$(find_pid "$name"); fi
      if [ -n "$pid" ] && [ -z "$after" ]; then
        v=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
        if [ -n "$v" ] && [ "$v" -gt "$hwm" ]; then hwm=$v; fi
        c=$(cpu_ticks "$pid")
        if [ -n "$c" ]; then
          if [ -z "$before" ] && grep -q '^startup=' "$out"; then before=$c; fi
          if [ -n "$before" ] && grep -q '^run=' "$out"; then after=$c; fi
        fi
      fi
      sleep 0.1
    done
    echo "$hwm ${before:--} ${after:--}"
  ) >"$run/watch.out"
  read -r hwm before after <"$run/watch.out"
  wait "$dpid" || die "$what: the driver failed (see $log)"
  run_s=$(field run "$out")
  [ -n "$run_s" ] || die "$what: no time measured (see $log)"
  [ "$(field exit "$out")" = 0 ] || die "$what: exit code $(field exit "$out") (see $log)"
  [ "$after" != - ] || die "$what: the program's process was not found"
  peak_mib=$(awk -v k="$hwm" 'BEGIN { printf "%.1f", k / 1024 }')
  cpu_s=$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }')
  check_marked "$what"
}

# The same marking in the database, one update per table. The prefix test is
# the decimal form only (blanks, "+", digits); the bench's codes have no other.
odd_prefix() {
  local p="split_part($1, '-', 1)" v="ltrim(split_part($1, '-', 1), ' +')::numeric"
  printf "case when strpos(%s, '-') > 0 and %s ~ '^ *\\\\+?[0-9]+\$' then %s between 1 and 2147483647 and mod(%s, 2) = 1 else false end" \
    "$1" "$p" "$v" "$v"
}
floor_b() {
  run_s=$({
    printf '%s\n' '\timing on'
    echo "update dbo.lib_baokan set bk_sign = '0' where $(odd_prefix bk_code);"
    echo "update dbo.lib_bkzd set zd_sign = '报纸' where $(odd_prefix zd_code);"
    echo "update dbo.lib_bkzdtmp set zd_sign = '报纸' where $(odd_prefix zd_code);"
  } | sql | sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p' | awk '{ s += $1 } END { printf "%.6f", s / 1000 }')
  check_marked floorB
}

median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else printf "%.6f\n", (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
range() { printf '%s\n' "$@" | sort -g | sed -n '1p;$p' | paste -sd- -; }
less() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
per_row_us() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.1f", s * 1e6 / n }'; }
rows_per_s() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.0f", n / s }'; }
# The larger of worst over best, tool or floor A, at N.
spread() {
  awk -v tb="${best_s[$1.tool]}" -v tw="${worst_s[$1.tool]}" -v ab="${best_s[$1.floorA]}" \
    -v aw="${worst_s[$1.floorA]}" 'BEGIN { t = tw / tb; a = aw / ab; printf "%.2f", (t > a ? t : a) }'
}

mkdir -p "$here/results"
stamp=$(date +%Y%m%d-%H%M%S)
results=$here/results/$stamp.txt
: >"$results"
# shellcheck disable=SC2059 # the callers' formats
out() { printf "$@" | tee -a "$results"; }

big=1000000
if [ -n "$smoke" ]; then
  sizes=(10000) reps_of=([10000]=1) big_reps=0 starts=1
else
  sizes=(10000 100000) reps_of=([10000]=5 [100000]=5) big_reps=2 starts=7
fi

out '# bench/run.sh%s, %s; %s cores (the bench on CPUs %s), Debian %s, %s\n' "${smoke:+ --smoke}" \
  "$(date '+%Y-%m-%d %H:%M')" "$cores" "${cpus:-all}" "$(cat /etc/debian_version)" "$(wine --version 2>/dev/null)"

# Of each kind of run, keyed "N.kind": the best time (on a shared machine
# noise only ever adds time) and the worst, the CPU time of the best run, the
# highest peak.
loads=''
declare -A best_s worst_s best_cpu peak reps_done round_ratios
keep() {
  local key=$1.$2
  if [ -z "${best_s[$key]:-}" ] || less "$run_s" "${best_s[$key]}"; then
    best_s[$key]=$run_s
    best_cpu[$key]=${cpu_s:-}
  fi
  if [ -z "${worst_s[$key]:-}" ] || less "${worst_s[$key]}" "$run_s"; then worst_s[$key]=$run_s; fi
  if [ "$2" != floorB ] && { [ -z "${peak[$key]:-}" ] || less "${peak[$key]}" "$peak_mib"; }; then
    peak[$key]=$peak_mib
  fi
}

# measure N TABLES ROUNDS KIND...: every other round in reverse order, so
# that a drift of the machine's load favours no kind.
measure() {
  local n=$1 tables=$2 rounds=$3 r what
  shift 3
  local counts=("$n" "$n" "$n") order
  [ "$tables" = 3 ] || counts=("$n" 0 0)
  for r in $(seq "$rounds"); do
    local -A this=()
    order=("$@")
    [ $((r % 2)) -eq 1 ] || mapfile -t order < <(printf '%s\n' "$@" | tac)
    say "N = $n in $tables table(s), round $r of $rounds: ${order[*]}"
    for what in "${order[@]}"; do
      load "${counts[@]}"
      if [ "$what" = floorB ]; then floor_b; else drive "$what"; fi
      say "  $what: $run_s s"
      keep "$n" "$what"
      this[$what]=$run_s
    done
    # Within a round the two ran minutes apart at most.
    round_ratios[$n]+=" $(ratio "${this[tool]}" "${this[floorA]}")"
  done
  reps_done[$n]=$rounds
}

for n in "${sizes[@]}"; do measure "$n" 3 "${reps_of[$n]}" tool floorA floorDB floorB; done
[ "$big_reps" -eq 0 ] || measure "$big" 1 "$big_reps" tool floorA

# Start-up, first with the window-manager handshake off, then on as the tests
# run it (bare Xvfb: the 2 s wait when the splash goes falls into it).
declare -A start_tool start_floor
for mode in off on; do
  window_manager "$mode"
  st=() sf=()
  for r in $(seq "$starts"); do
    say "start-up (window management $mode), $r of $starts"
    wine "$driver_exe" start TMorvanthelicMain "$tool_exe" </dev/null >"$run/start.out" 2>>"$log" ||
      die "start-up of the tool failed (see $log)"
    st+=("$(field startup "$run/start.out")")
    wine "$driver_exe" start BenchFloor "$floor_exe" LibODBC libuser libpass </dev/null >"$run/start.out" 2>>"$log" ||
      die "start-up of the floor failed (see $log)"
    sf+=("$(field startup "$run/start.out")")
  done
  start_tool[$mode]=$(median "${st[@]}") start_floor[$mode]=$(median "${sf[@]}")
done

# --- the tables -------------------------------------------------------------------

# shellcheck disable=SC2086 # a blank-separated list
out '1-minute load average of the machine at the runs'"'"' starts: %s to %s\n' \
  "$(printf '%s\n' $loads | sort -g | head -n 1)" "$(printf '%s\n' $loads | sort -g | tail -n 1)"

out '\nCorrection run: click on 确认改正 to the 处理完成！ box; 3 tables of N rows, half of the codes matching\n'
out '%8s %4s %8s %9s %10s %9s %7s %5s %7s %11s %8s %9s %7s\n' N runs 'tool s' 'floor A s' 'floor DB s' \
  'floor B s' 'tool/A' 'A/DB' 'tool/B' 'tool rows/s' 'tool CPU' 'floor A CPU' spread
for n in "${sizes[@]}"; do
  t=${best_s[$n.tool]} a=${best_s[$n.floorA]} d=${best_s[$n.floorDB]} b=${best_s[$n.floorB]}
  out '%8s %4s %8.3f %9.3f %10.3f %9.3f %7s %5s %7s %11s %8s %9s %7s\n' "$n" "${reps_done[$n]}" "$t" "$a" "$d" "$b" \
    "$(ratio "$t" "$a")" "$(ratio "$a" "$d")" "$(ratio "$t" "$b")" "$(rows_per_s "$t" $((3 * n)))" \
    "${best_cpu[$n.tool]}" "${best_cpu[$n.floorA]}" "$(spread "$n")"
done
out '  best of the runs; floor A: raw ODBC, the same statements, messages processed every row; floor DB:\n'
out '  the same without the messages; floor B: one set-based update per table in the database (decimal\n'
out '  prefixes only); CPU: seconds of the program'"'"'s own process during its best run; spread: worst\n'
out '  over best run of the tool or floor A, whichever is larger (near 1: a quiet machine)\n'

growth=("${sizes[@]}")
[ "$big_reps" -eq 0 ] || growth+=("$big")
tables_of() { if [ "$1" = "$big" ]; then echo 1; else echo 3; fi; }

out '\nGrowth: time per row (best of the runs)\n'
out '%8s %6s %4s %8s %12s %15s %7s %7s  %s\n' N tables runs rows 'tool µs/row' 'floor A µs/row' 'tool/A' spread \
  'tool/A within each round: median (lowest-highest)'
for n in "${growth[@]}"; do
  rows=$(($(tables_of "$n") * n)) t=${best_s[$n.tool]} a=${best_s[$n.floorA]}
  # shellcheck disable=SC2086 # blank-separated numbers
  within="$(printf %.2f "$(median ${round_ratios[$n]})") ($(range ${round_ratios[$n]}))"
  out '%8s %6s %4s %8s %12s %15s %7s %7s  %s\n' "$n" "$(tables_of "$n")" "${reps_done[$n]}" "$rows" \
    "$(per_row_us "$t" "$rows")" "$(per_row_us "$a" "$rows")" "$(ratio "$t" "$a")" "$(spread "$n")" "$within"
done

out '\nPeak memory during the run (VmHWM of the program'"'"'s Wine process, highest of the runs)\n'
out '%8s %6s %9s %12s %11s\n' N tables 'tool MiB' 'floor A MiB' 'tool-A MiB'
for n in "${growth[@]}"; do
  out '%8s %6s %9s %12s %11s\n' "$n" "$(tables_of "$n")" "${peak[$n.tool]}" "${peak[$n.floorA]}" \
    "$(awk -v a="${peak[$n.tool]}" -v b="${peak[$n.floorA]}" 'BEGIN { printf "%.1f", a - b }')"
done

out '\nStart-up: process start to the dialog visible (floor: connects, shows a window); median of %s\n' "$starts"
out '%-48s %7s %8s %11s\n' 'Wine window-manager handshake' 'tool s' 'floor s' 'tool/floor'
for mode in off on; do
  case $mode in
    off) label='off (Managed=N)' ;;
    on) label='on (bare Xvfb, as the tests run: 2 s wait)' ;;
  esac
  out '%-48s %7.3f %8.3f %11s\n' "$label" "${start_tool[$mode]}" "${start_floor[$mode]}" \
    "$(ratio "${start_tool[$mode]}" "${start_floor[$mode]}")"
done

if [ -z "$smoke" ]; then
  verdict() { if awk -v v="$1" -v l="$2" 'BEGIN { exit !(v <= l) }'; then echo met; else echo "NOT met"; fi; }
  out '\nTargets\n'
  r=$(ratio "${best_s[100000.tool]}" "${best_s[100000.floorA]}")
  out '  tool/floor A <= 1.10 at N = 100000: %s (%s)\n' "$(verdict "$r" 1.10)" "$r"
  out '  peak memory < 64 MiB at N = %s: %s (%s MiB)\n' "$big" "$(verdict "${peak[$big.tool]}" 63.99)" "${peak[$big.tool]}"
  r=$(ratio "${start_tool[off]}" "${start_floor[off]}")
  out '  start-up tool/floor <= 1.3, handshake off: %s (%s)\n' "$(verdict "$r" 1.30)" "$r"
  # With the handshake on, the tool's splash going away costs Wine's wait,
  # which the floor (one window, never closed) does not pay.
  out '  not judged: start-up with the handshake on, %s (Wine waits about 2 s when the splash goes)\n' \
    "$(ratio "${start_tool[on]}" "${start_floor[on]}")"
fi
say "results: $results"
exit
}
