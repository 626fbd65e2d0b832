# shellcheck shell=bash
# Sourced: Wine prefixes of the project's own, made under the zh_CN locale so
# that their fonts carry CJK glyphs and GetACP() answers 936.

# The operators' faces, by what stands in for them here: a Song face for 宋体,
# and for MS Sans Serif a face whose text at 11 pixels measures 13 high, as
# MS Sans Serif 8 pt does on their Windows. The windows' descriptions are
# laid out for those heights; another height scales them.
#   NAME|NAME AS user.reg WRITES IT|FACE
_wine_font_replacements=(
  '宋体|\x5b8b\x4f53|AR PL UMing CN'
  'MS Sans Serif|MS Sans Serif|WenQuanYi Micro Hei'
)

# wine_prefix DIR: creates the prefix when missing, gives it the font
# replacements it lacks, and exports WINEPREFIX.
wine_prefix() {
  export WINEPREFIX=$1
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    [ -n "${INSTALL_QUIET:-}" ] || echo "wine: creating the prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  # The whole value line: Wine's own list of fonts in user.reg names the
  # same faces, so finding the face alone proves nothing.
  local entry name stored face added=
  for entry in "${_wine_font_replacements[@]}"; do
    IFS='|' read -r name stored face <<<"$entry"
    grep -qF "\"$stored\"=\"$face\"" "$WINEPREFIX/user.reg" 2>/dev/null && continue
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$name" /t REG_SZ /d "$face" /f >/dev/null 2>&1
    added=1
  done
  # Written to user.reg, so that the next look finds them.
  [ -z "$added" ] || wineserver -w || true
}
