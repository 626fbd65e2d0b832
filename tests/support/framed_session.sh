#!/usr/bin/env bash
# framed_session.sh PROGRAM FILTER: runs the tests of a test program that
# FILTER names in a Wine session of their own, on a virtual desktop that Wine
# draws itself, window frames and title bars included.
#
# In Wine 8 the first desktop of a session decides for all of them: the tests'
# own session starts on the plain X root, where the frames are left to a
# window manager that Xvfb does not have, and a virtual desktop opened later
# in it is plain too. So this session lives in a prefix of its own (one
# wineserver each), beside the tests' session, on the same display. The tests
# see PAPERKIND_FRAMED_DESKTOP; the result is theirs, read from gtest's report.
set -euo pipefail

program=${1:?usage: framed_session.sh PROGRAM FILTER}
filter=${2:?usage: framed_session.sh PROGRAM FILTER}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../../scripts/env.sh"
. "$here/../../scripts/wine.sh"
INSTALL_QUIET=1 wine_prefix "$TOOL_HOME/wine-framed"

# A session left by a run that was cut short goes first.
wineserver -k 2>/dev/null || true
out=$(mktemp -d)
finish() {
  wineserver -k 2>/dev/null || true
  rm -rf "$out"
}
trap finish EXIT

windows() { printf 'Z:%s' "${1//\//\\}"; }
export PAPERKIND_FRAMED_DESKTOP=1
# The explorer keeps the desktop until its last process has gone; the report
# says when the tests are done.
wine explorer /desktop=framed,1024x768 "$(windows "$program")" --gtest_filter="$filter" \
  --gtest_output="xml:$(windows "$out/report.xml")" >/dev/null 2>&1 </dev/null &
for _ in $(seq 1500); do
  [ -s "$out/report.xml" ] && grep -q '</testsuites>' "$out/report.xml" && break
  sleep 0.1
done
if [ ! -s "$out/report.xml" ]; then
  echo "framed session: no report from $program" >&2
  exit 1
fi
cat "$out/report.xml"
grep -q '<testcase ' "$out/report.xml" || { echo "framed session: no test matched $filter" >&2; exit 1; }
! grep -qE '<failure|result="skipped"' "$out/report.xml"
