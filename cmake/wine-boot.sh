#!/bin/sh
# Brings Wine up for a batch of Win32 runs (a test run, a benchmark run): one
# persistent wineserver for the prefix, and Wine's background services started
# once by wineboot. Their standard streams are detached from the caller's, so a
# test runner that waits for its tests' output pipes (ctest does) is never held
# by a service that outlives the program it came with. The prefix is created on
# the first start, which takes a few seconds. Safe to run again: a server that
# is already up is kept.
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-boot: set WINEPREFIX to the prefix inside the build tree" >&2
  exit 2
fi
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$WINEPREFIX"
# The delay must be attached to -p: "-p 120" would make the server persist
# without end and take 120 as a stray argument.
wineserver -p120 </dev/null >/dev/null 2>&1 || true
wine wineboot </dev/null >/dev/null 2>&1
