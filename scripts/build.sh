# shellcheck shell=bash
# Sourced: configures and builds one target under $TOOL_HOME/build/ARCH.
#   build_target ARCH [CMAKE_TARGET...]   all of it, or only those targets
# The caller sets top, the checkout's top directory.
# shellcheck disable=SC2154
build_target() {
  local arch=$1 dir="$TOOL_HOME/build/$1" log
  shift
  local only=()
  [ $# -eq 0 ] || only=(--target "$@")
  # A build folder made from another checkout would build that one's sources.
  if [ -f "$dir/CMakeCache.txt" ] &&
    ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$top" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-$arch.cmake" \
      -DLIBJPEG_PREFIX="$DEPS_DIR/libjpeg-$arch" \
      -DCMAKE_CROSSCOMPILING_EMULATOR=wine >/dev/null
  fi
  log=$(mktemp)
  if ! cmake --build "$dir" "${only[@]}" >"$log" 2>&1; then
    grep -vE '^\[[0-9]+/[0-9]+\] ' "$log" >&2
    rm -f "$log"
    echo "build ($arch) failed" >&2
    return 1
  fi
  rm -f "$log"
}
