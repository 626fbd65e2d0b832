#!/usr/bin/env bash
# Brings a machine of this kind to a working state for building, testing and running
# the tool. Idempotent: a second run does nothing and prints nothing when all is there.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/env.sh"

say() { [ -n "${INSTALL_QUIET:-}" ] || printf 'install: %s\n' "$*"; }

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "install: this step needs root (apt-get, locale-gen): run it as root or with sudo" >&2
    exit 1
  fi
}

packages=(
  cmake make ninja-build git
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine wine64 xvfb x11-utils xdotool imagemagick
  unixodbc unixodbc-dev odbc-postgresql postgresql-15 postgresql-client-15
  fonts-wqy-microhei fonts-arphic-uming fonts-wine locales
  libjpeg-turbo-progs googletest dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  need_root
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The zh_CN locale: Wine takes its ANSI code page (936) from it.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf8$'; then
  need_root
  say "generating the zh_CN locales"
  sed -i -E 's/^# *(zh_CN\.UTF-8 UTF-8)/\1/; s/^# *(zh_CN\.GBK GBK)/\1/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi
. "$here/env.sh"

# libjpeg-turbo, cross-built for both targets from Debian's source package.
build_libjpeg() {
  local arch=$1 prefix="$DEPS_DIR/libjpeg-$1"
  [ -f "$prefix/lib/libjpeg.a" ] && return 0
  local src
  src=$(ls -d "$DEPS_DIR"/src/libjpeg-turbo-*/ 2>/dev/null | head -n 1 || true)
  if [ -z "$src" ]; then
    need_root
    say "fetching Debian's libjpeg-turbo source"
    if ! grep -rqs '^Types: deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
      cat > /etc/apt/sources.list.d/debian-src.sources <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
      apt-get update -qq
    fi
    mkdir -p "$DEPS_DIR/src"
    (cd "$DEPS_DIR/src" && apt-get source -qq libjpeg-turbo >/dev/null 2>&1)
    src=$(ls -d "$DEPS_DIR"/src/libjpeg-turbo-*/ | head -n 1)
  fi
  say "building libjpeg-turbo for $arch"
  local bdir="$DEPS_DIR/build/libjpeg-$arch"
  rm -rf "$bdir"
  cmake -S "$src" -B "$bdir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/toolchain-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DWITH_SIMD=OFF -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -Wno-dev >/dev/null 2>&1
  cmake --build "$bdir" >/dev/null 2>&1
  cmake --install "$bdir" >/dev/null
}
build_libjpeg x86_64
build_libjpeg i686

# The default Wine prefix for running the tool; tests make their own.
. "$here/wine.sh"
wine_prefix "$WINEPREFIX"
