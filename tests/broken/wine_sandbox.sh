#!/usr/bin/env bash
# The Win32 build has no sandbox of its own: docs/validate.md shows how to run
# the whole of validate, Wine and its prefix included, inside one. This runs
# that command, and the checks must pass in it. Skipped (status 77) where
# bwrap cannot run here.
#   wine_sandbox.sh WINE HOST_EXE MODULE_DLL PREFIX
set -euo pipefail
wine=$1 host=$2 module=$3 prefix=$4
export WINEPREFIX=$prefix
if ! command -v bwrap > /dev/null || ! bwrap --ro-bind / / --unshare-all true 2> /dev/null; then
  echo "SKIP: bwrap cannot run here"
  exit 77
fi
[ -d "$prefix" ] || "$wine" cmd /c exit > /dev/null 2>&1 || true
[ -d "$prefix" ] || { echo "FAIL: no Wine prefix at $prefix"; exit 1; }
report=$(bwrap --die-with-parent --unshare-all --cap-drop ALL --ro-bind / / --dev /dev \
  --proc /proc --tmpfs /tmp --tmpfs /home --tmpfs /root --tmpfs /run \
  --bind "$prefix" "$prefix" --ro-bind "$(dirname "$host")" "$(dirname "$host")" \
  --ro-bind "$(dirname "$module")" "$(dirname "$module")" --setenv WINEPREFIX "$prefix" \
  -- "$wine" "$host" validate --only info-record --only placement "$module" 2>&1) || {
  echo "FAIL: validate in the sandbox around Wine did not pass:"
  echo "$report"
  exit 1
}
case "$report" in
  *"2 passed, 0 failed, 0 skipped"*) echo "validate ran in the sandbox around Wine" ;;
  *) echo "FAIL: unexpected report:"; echo "$report"; exit 1 ;;
esac
