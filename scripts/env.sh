# shellcheck shell=bash
# Sourced by the project's scripts: where things live and how Wine is run.
# Nothing here lands in the source tree.
: "${TOOL_HOME:=${XDG_CACHE_HOME:-$HOME/.cache}/paperkind}"
export TOOL_HOME
export DEPS_DIR="$TOOL_HOME/deps"
export WINEPREFIX="${WINEPREFIX:-$TOOL_HOME/wineprefix}"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine takes the ANSI code page (936) from the locale; set it once it exists.
if locale -a 2>/dev/null | grep -qi '^zh_CN\.utf8$'; then
  export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
fi
# libpq would translate its messages into UTF-8 Chinese, which the program
# (GBK) shows garbled; the database layer's texts are English.
export LANGUAGE=en
