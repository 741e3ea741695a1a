#!/bin/sh
# Runs a Win32 program under Wine, with the Wine prefix inside the build tree
# (the working folder's build tree unless WINEPREFIX is set) and Wine's own
# messages off. The first start creates the prefix, which takes a few seconds.
if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(pwd)
  while [ "$dir" != "/" ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  if [ -f "$dir/CMakeCache.txt" ]; then WINEPREFIX="$dir/wineprefix"; else WINEPREFIX="${HOME:-/tmp}/.kivcam-wine"; fi
  export WINEPREFIX
fi
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
