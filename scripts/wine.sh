# Sourced: Wine prefixes of the project's own, made under the zh_CN locale so
# that their fonts carry CJK glyphs and GetACP() answers 936.

# wine_prefix DIR: creates the prefix when missing and exports WINEPREFIX.
wine_prefix() {
  export WINEPREFIX=$1
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    [ -n "${INSTALL_QUIET:-}" ] || echo "wine: creating the prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  # A Song face for 宋体, as on the operators' machines.
  if ! grep -q 'AR PL UMing CN' "$WINEPREFIX/user.reg" 2>/dev/null; then
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v '宋体' /t REG_SZ /d 'AR PL UMing CN' /f >/dev/null 2>&1
    wineserver -w || true
  fi
}
