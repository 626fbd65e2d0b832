#!/usr/bin/env bash
# The test command: installs what is missing, builds both targets and runs the
# tests under Wine against a throwaway PostgreSQL server, on a private Xvfb
# display. Everything it makes lives under $TOOL_HOME, nothing in the tree.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/.." && pwd)
INSTALL_QUIET=${INSTALL_QUIET-1} bash "$here/install.sh"
. "$here/env.sh"
. "$here/wine.sh"
. "$here/build.sh"

build_target x86_64
build_target i686 >/dev/null

run=$TOOL_HOME/test-run
rm -rf "$run"
mkdir -p "$run/artifacts"
export PAPERKIND_ARTIFACTS="$run/artifacts"

INSTALL_QUIET=1 wine_prefix "$TOOL_HOME/wine-test"

cleanup() {
  set +e
  [ -n "${hang_pid:-}" ] && kill "$hang_pid" 2>/dev/null
  [ -n "${stop_db:-}" ] && $stop_db
  wineserver -k 2>/dev/null
  # The framed session of tests/support/framed_session.sh, if a timeout cut it short.
  WINEPREFIX="$TOOL_HOME/wine-framed" wineserver -k 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT INT TERM

. "$here/xvfb.sh"
xvfb_start 90 140 "$run/xvfb.log" || { echo "test: could not start Xvfb (see $run/xvfb.log)" >&2; exit 1; }

if [ -f "$here/testdb.sh" ]; then
  . "$here/testdb.sh"
  testdb_up "$run"
  stop_db=testdb_down
  # A server that accepts and never answers holds a connection attempt (and
  # the splash window) open; nothing listens behind LibDown.
  hang_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  down_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  python3 "$here/hang-listener.py" "$hang_port" 3600 &
  hang_pid=$!
  odbc_ini "$ODBCINI" LibHang "$hang_port"
  odbc_ini "$ODBCINI" LibDown "$down_port"
fi

# Keep one wineserver and the prefix's services up for the whole run; started
# here, they do not hold on to the pipes through which ctest reads a test.
wineserver -p
wine cmd /c exit >/dev/null 2>&1 </dev/null
echo "test artifacts (screenshots): $PAPERKIND_ARTIFACTS"
rc=0
ctest --test-dir "$TOOL_HOME/build/x86_64" -j "$(nproc)" --output-on-failure --no-tests=error "$@" || rc=$?
# Screenshots come as BMPs; PNGs are what a viewer or a page takes.
if command -v convert >/dev/null 2>&1; then
  for bmp in "$PAPERKIND_ARTIFACTS"/*.bmp; do
    [ -e "$bmp" ] && convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
  done
fi
# The benchmark's quick form, which judges no timing: that it still runs
# end to end. Not when ctest was asked for a part of the tests only.
if [ "$#" -eq 0 ]; then
  echo "benchmark smoke check: bench/run.sh --smoke"
  bash "$top/bench/run.sh" --smoke || rc=1
fi
exit "$rc"
