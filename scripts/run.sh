#!/usr/bin/env bash
# The demo command: installs and builds what is missing, starts a throwaway
# PostgreSQL server loaded with the demo holdings, points the default Wine
# prefix's connection parameters at it and runs the tool on the user's display
# or, without one, on a private Xvfb display with a screenshot.
#
#   bash scripts/run.sh             run until Ctrl-C or until the tool exits
#   bash scripts/run.sh --correct   press 确认改正, confirm 处理完成！, wait for
#                                   the exit and show the counts before and
#                                   after (unattended checks)
#
# Besides the connection parameters in the default prefix, what it makes lives
# under $TOOL_HOME/demo and /var/tmp, nothing in the tree.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck disable=SC2034 # build_target builds the tree at $top
top=$(cd "$here/.." && pwd)

correct=
for arg in "$@"; do
  case $arg in
    --correct) correct=1 ;;
    -h | --help)
      sed -n '2,13s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
      exit 0
      ;;
    *)
      echo "demo: unknown argument '$arg' (try --help)" >&2
      exit 2
      ;;
  esac
done

say() { printf 'demo: %s\n' "$*"; }
die() {
  printf 'demo: %s\n' "$*" >&2
  exit 1
}

say "checking the installation and the build (a first run installs and builds: several minutes)"
INSTALL_QUIET=${INSTALL_QUIET-1} bash "$here/install.sh"
. "$here/env.sh"
. "$here/wine.sh"
. "$here/build.sh"
. "$here/pg.sh"
. "$here/xvfb.sh"
build_target x86_64 Morvanthelic

demo=$TOOL_HOME/demo
mkdir -p "$demo"
# Two demos would share the server's folder, the prefix and the log. A pid
# file rather than a held lock: the servers started below would inherit the
# lock and keep it after a kill -9.
exec 9>"$demo/.lock"
flock 9
if [ -f "$demo/run.pid" ]; then
  other=$(cat "$demo/run.pid")
  if [ -n "$other" ] && [ "$other" != $$ ] && tr '\0' ' ' <"/proc/$other/cmdline" 2>/dev/null | grep -q 'run\.sh'; then
    die "another demo (pid $other) is running with TOOL_HOME=$TOOL_HOME"
  fi
fi
echo $$ >"$demo/run.pid"
exec 9>&-

wine_log=$demo/wine.log
: >"$wine_log"
screenshot=$demo/screenshot.png
rm -f "$screenshot" "$demo/screenshot-done.png"

tool_pid='' xvfb_pid='' pg_dir='' wine_started=''
cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  set +e
  local what=()
  [ -z "$tool_pid" ] || what+=("the tool")
  [ -z "$wine_started" ] || what+=(Wine)
  [ -z "$xvfb_pid" ] || what+=(Xvfb)
  [ -z "$pg_dir" ] || what+=("the demo server")
  if [ ${#what[@]} -gt 0 ]; then
    local list=${what[-1]}
    if [ ${#what[@]} -gt 1 ]; then
      list=$(printf '%s, ' "${what[@]:0:${#what[@]}-1}")
      list="${list%, } and ${what[-1]}"
    fi
    say "stopping $list"
  fi
  [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null
  if [ -n "$wine_started" ]; then
    wineserver -k 2>/dev/null
    timeout 10 wineserver -w 2>/dev/null
  fi
  [ -n "$tool_pid" ] && wait "$tool_pid" 2>/dev/null
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  [ -n "$pg_dir" ] && pg_down "$pg_dir"
  rm -f "$demo/run.pid"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- the demo server -------------------------------------------------------

# One cluster per TOOL_HOME; root's home is closed to the postgres user.
pg_dir=/var/tmp/paperkind-demo-$(id -u)/pg-$(printf '%s' "$TOOL_HOME" | cksum | cut -d' ' -f1)
# A server an interrupted run left behind may hold a port someone else now wants.
pg_down "$pg_dir"

say "starting a throwaway PostgreSQL server"
pg_up_free "$pg_dir" 55600 55700 || die "could not start the demo server (see above)"
port=$PG_UP_PORT
pg_sql "$pg_dir" "$port" <"$here/sql/demo.sql"

newspapers() {
  pg_sql "$pg_dir" "$port" "
    select 'lib_baokan',  count(*) filter (where bk_sign = '0'),  count(*) from dbo.lib_baokan
    union all
    select 'lib_bkzd',    count(*) filter (where zd_sign = '报纸'), count(*) from dbo.lib_bkzd
    union all
    select 'lib_bkzdtmp', count(*) filter (where zd_sign = '报纸'), count(*) from dbo.lib_bkzdtmp"
}
before=$(newspapers)
say "server on 127.0.0.1:$port, database paper loaded with the demo holdings"

export ODBCINI=$demo/odbc.ini
rm -f "$ODBCINI"
# A dead server must not hold the splash window open for long.
odbc_ini "$ODBCINI" LibODBC "$port" "Pqopt=connect_timeout=10"

# --- the connection parameters in the default prefix -----------------------

# The library system's stored-login digits: each byte as four two-bit groups,
# high to low, through 0→1, 1→3, 2→5, 3→7.
stored_login() {
  local digits=(1 3 5 7) out='' b
  for b in $(printf '%s' "$1" | od -An -tu1 -v); do
    out+=${digits[b >> 6]}${digits[(b >> 4) & 3]}${digits[(b >> 2) & 3]}${digits[b & 3]}
  done
  printf '%s' "$out"
}

# One wineserver for the registry writes and the run; cleanup ends it.
wineserver -p
wine_started=1
key='HKLM\SOFTWARE\Tarvelionix\Daz'
user_digits=$(stored_login libuser)
pass_digits=$(stored_login libpass)
# The 64-bit program reads the 64-bit view.
for kv in "ODBCNAME=LibODBC" "USERNAME=$user_digits" "PASSWORD=$pass_digits"; do
  wine reg add "$key" /reg:64 /v "${kv%%=*}" /t REG_SZ /d "${kv#*=}" /f </dev/null >>"$wine_log" 2>&1 ||
    die "could not write $key in $WINEPREFIX (see $wine_log)"
done
stored=$(wine reg query "$key" /reg:64 </dev/null 2>>"$wine_log" | tr -d '\r')
for kv in "ODBCNAME=LibODBC" "USERNAME=$user_digits" "PASSWORD=$pass_digits"; do
  grep -Eq "^ +${kv%%=*} +REG_SZ +${kv#*=}\$" <<<"$stored" ||
    die "$key in $WINEPREFIX does not read back ${kv%%=*} (see $wine_log)"
done
say "connection parameters written to $key (data source LibODBC, login libuser)"

# --- a display ---------------------------------------------------------------

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  private_display=
  say "showing the tool on your display $DISPLAY"
else
  [ -z "${DISPLAY:-}" ] || say "display $DISPLAY does not answer; using a private one"
  private_display=1
  xvfb_start 100 199 "$demo/xvfb.log" || die "could not start Xvfb (see $demo/xvfb.log)"
  say "no display: running on a private Xvfb display $DISPLAY (1024x768)"
fi

# --- the tool ----------------------------------------------------------------

cp -f "$TOOL_HOME/build/x86_64/Morvanthelic.exe" "$demo/"
cd "$demo"
# Bare Xvfb has no window manager to draw title bars; Wine's own desktop does,
# so the screenshot shows the dialog's caption.
if [ -n "$private_display" ]; then
  wine explorer /desktop=paperkind,1024x768 Morvanthelic.exe </dev/null >>"$wine_log" 2>&1 &
else
  wine Morvanthelic.exe </dev/null >>"$wine_log" 2>&1 &
fi
tool_pid=$!
say "started Morvanthelic.exe (Wine prefix $WINEPREFIX, log $wine_log)"

main_caption='修改报纸变成杂志的问题'
para_caption='设置数据库【Daz】连接参数'

# window_with CAPTION: the id of a visible window with exactly that caption.
window_with() {
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
}

# wait_for SECONDS CAPTION...: waits for one of the captions; prints it and
# the window's id. Fails when the tool ends or the time is up.
wait_for() {
  local limit=$1 c w
  shift
  for _ in $(seq $((limit * 5))); do
    for c in "$@"; do
      w=$(window_with "$c")
      if [ -n "$w" ]; then
        printf '%s %s\n' "$w" "$c"
        return 0
      fi
    done
    kill -0 "$tool_pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

tool_gone() {
  local rc=0
  wait "$tool_pid" || rc=$?
  tool_pid=
  die "the tool ended before $1 (exit code $rc; see $wine_log)"
}

say "waiting for the first dialog (the splash window shows while it connects)"
if ! found=$(wait_for 90 "$main_caption" "$para_caption"); then
  kill -0 "$tool_pid" 2>/dev/null || tool_gone "showing a dialog"
  die "no dialog showed within 90 s (see $wine_log)"
fi
dialog=${found%% *}
caption=${found#* }
if [ "$caption" = "$main_caption" ]; then
  say "connected: the correction dialog 「$main_caption」 is showing"
else
  say "could not connect: the connection-parameters dialog 「$para_caption」 is showing"
fi

if [ -n "$private_display" ]; then
  # Give the controls a moment to paint after the window maps.
  sleep 1
  import -window root "$screenshot"
  say "screenshot: $screenshot"
fi

# focus_and_press WINDOW KEY: the key goes to wherever X input focus is.
focus_and_press() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
  sleep 0.3
  xdotool key --clearmodifiers "$2"
}

if [ -z "$correct" ]; then
  if [ -n "$private_display" ]; then
    say "the tool runs on $DISPLAY until you press Ctrl-C"
  else
    say "close the dialog or press Ctrl-C to stop"
  fi
  rc=0
  wait "$tool_pid" || rc=$?
  tool_pid=
  say "the tool exited (exit code $rc)"
  exit 0
fi

[ "$caption" = "$main_caption" ] || die "--correct needs the correction dialog; the tool could not connect (see $wine_log)"

say "pressing 确认改正"
focus_and_press "$dialog" Return
if ! found=$(wait_for 120 '提示信息'); then
  kill -0 "$tool_pid" 2>/dev/null || tool_gone "reporting 处理完成！"
  die "no 处理完成！ message within 120 s (see $wine_log)"
fi
say "the tool reports 处理完成！; confirming it"
if [ -n "$private_display" ]; then
  import -window root "$demo/screenshot-done.png"
  say "screenshot: $demo/screenshot-done.png"
fi
focus_and_press "${found%% *}" Return

for _ in $(seq 150); do
  kill -0 "$tool_pid" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$tool_pid" 2>/dev/null && die "the tool did not exit within 30 s after 处理完成！"
rc=0
wait "$tool_pid" || rc=$?
tool_pid=
say "the tool exited (exit code $rc)"

after=$(newspapers)
say "newspaper rows per table, before → after the correction:"
changed=
while IFS='|' read -r table old total && IFS='|' read -r _ new _ <&3; do
  printf '  %-12s %4s → %4s  (of %s rows)\n' "$table" "$old" "$new" "$total"
  [ "$old" = "$new" ] || changed=1
done <<<"$before" 3<<<"$after"
[ -n "$changed" ] || die "the correction marked no row in any table"
[ "$rc" -eq 0 ] || die "the tool exited with code $rc"
