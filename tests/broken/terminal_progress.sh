#!/usr/bin/env bash
# Runs kivcam-host validate in a real terminal (a pseudo-terminal of a private
# tmux server), under Wine in the Win32 build, against a module whose DLLInit
# never returns, and reads the screen back as the user sees it. While
# info-record hangs, the screen must show the header, the checks that ended,
# and one live line naming info-record in place of RUN lines; once the run
# ends the live line is gone and the verdict is the last line.
# Usage: terminal_progress.sh HOST MODULE TIMEOUT [EMULATOR...]
set -euo pipefail
host=$1 module=$2 timeout=$3
shift 3
emulator=("$@")
socket="kivcam-progress-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true' EXIT
fail() { echo "terminal_progress: $*" >&2; exit 1; }

command=$(printf '%q ' env TERM=xterm-256color "${emulator[@]}" "$host" validate "$module" \
  --timeout "$timeout" --color never)
tmux -L "$socket" new-session -d -s run -x 120 -y 60 "$command; echo __done__; sleep 300"
capture() { tmux -L "$socket" capture-pane -t run -p | sed -e 's/ *$//' -e '/^$/d'; }

# Waits for the live line that names info-record, or for the end.
live=""
for _ in $(seq 1 $((timeout * 20 + 600))); do
  screen=$(capture)
  if grep -qE '^\[[0-9]+/[0-9]+\] info-record' <<<"$screen"; then
    live=$screen
    break
  fi
  grep -q __done__ <<<"$screen" && break
  sleep 0.1
done
[ -n "$live" ] || fail "no live line naming info-record while it ran: $(capture)"
grep -q '^Validating ' <<<"$live" || fail "no header while info-record runs: $live"
grep -qE '^[0-9]+ checks, up to [0-9]+ at a time' <<<"$live" || fail "no plan line: $live"
grep -qE '^PASS exports \([0-9.]+ s\)$' <<<"$live" || fail "no verdict of exports: $live"
grep -q '^RUN ' <<<"$live" && fail "RUN lines on a terminal, beside the live line: $live"
[ "$(tail -n 1 <<<"$live" | cut -c1)" = "[" ] || fail "the live line is not the last: $live"

for _ in $(seq 1 $((timeout * 20 + 600))); do
  grep -q __done__ <<<"$(capture)" && break
  sleep 0.1
done
final=$(capture)
grep -q __done__ <<<"$final" || fail "the run did not end: $final"
verdict=$(grep -v __done__ <<<"$final" | tail -n 1)
[[ "$verdict" =~ ^[0-9]+\ passed,\ [0-9]+\ failed,\ [0-9]+\ skipped:\  ]] ||
  fail "the last line is not the verdict: $final"
grep -qE '^\[[0-9]+/[0-9]+\]' <<<"$final" && fail "the live line was left behind: $final"
grep -q '^TIMEOUT info-record' <<<"$final" || fail "info-record not stopped: $final"
echo "terminal_progress: the header and a live line while DLLInit hangs, the verdict last"
