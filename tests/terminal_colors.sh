#!/usr/bin/env bash
# Runs kivcam-host in a real terminal (a pseudo-terminal of a private tmux
# server), under Wine in the Win32 build, and reads the screen back as the
# user sees it: a finding and a verdict must show in colour, and no escape
# may be left on the screen as text; with TERM=dumb or NO_COLOR there is no
# colour at all. Names that are not ASCII reach the screen as the characters
# they are (on a Windows console, whatever its code page), not as mojibake.
# Usage: terminal_colors.sh HOST FINDINGS_FILE MODULE [EMULATOR...]
set -euo pipefail
host=$1 findings=$2 module=$3
shift 3
emulator=("$@")
socket="kivcam-colors-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true' EXIT
fail() { echo "terminal_colors: $*" >&2; exit 1; }

# The screen after one run of the two commands with the environment given.
screen() {
  local name=$1
  shift
  local command
  command=$(printf '%q ' env "$@" "${emulator[@]}" "$host" check "$findings")
  command+="; $(printf '%q ' env "$@" "${emulator[@]}" "$host" validate "$module" --only exports)"
  command+="; echo __done__; sleep 120"
  tmux -L "$socket" new-session -d -s "$name" -x 200 -y 50 "$command"
  for _ in $(seq 1 120); do
    tmux -L "$socket" capture-pane -t "$name" -p | grep -q __done__ && break
    sleep 0.5
  done
  tmux -L "$socket" capture-pane -t "$name" -p | grep -q __done__ || fail "$name: no end seen"
}

runs=()
for environment in "TERM=xterm-256color" "TERM=dumb" "TERM=xterm-256color NO_COLOR=1"; do
  runs+=("$environment")
  name="run${#runs[@]}"
  # shellcheck disable=SC2086
  screen "$name" $environment
  plain=$(tmux -L "$socket" capture-pane -t "$name" -p)
  painted=$(tmux -L "$socket" capture-pane -t "$name" -p -e)
  grep -q ' error: ' <<<"$plain" || fail "$environment: no finding on the screen: $plain"
  grep -q '^PASS exports' <<<"$plain" || fail "$environment: no verdict on the screen: $plain"
  if grep -qE '\[[0-9;]*m' <<<"$plain"; then
    fail "$environment: escapes shown as text: $(grep -E '\[[0-9;]*m' <<<"$plain" | head -3)"
  fi
  escape=$'\e'
  if [ "$environment" = "TERM=xterm-256color" ]; then
    grep -qE "${escape}\[(1;)?(31|91)m(${escape}\[[0-9;]*m)*error:" <<<"$painted" ||
      fail "$environment: the finding's severity is not red: $(cat -v <<<"$painted" | head -3)"
    grep -qE "${escape}\[(32|92)m(${escape}\[[0-9;]*m)*PASS" <<<"$painted" ||
      fail "$environment: the verdict is not green: $(cat -v <<<"$painted" | grep PASS)"
  elif grep -q "$escape" <<<"$painted"; then
    fail "$environment: coloured although it must not be: $(cat -v <<<"$painted" | head -3)"
  fi
done
# Names that are not ASCII, in a finding and in its source line.
names=$(mktemp -d)
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$names"' EXIT
printf 'num_: 4\nposi:\n    \xc3\x87ekici 0 1 2\n    \xc3\x87ekici 0 1 3\n    \xe6\xb6\x88\xe9\x98\xb2\xe8\xbb\x8a 0 1 2\n    \xe6\xb6\x88\xe9\x98\xb2\xe8\xbb\x8a 0 1 3\n' \
  >"$names/names.txt"
command=$(printf '%q ' env TERM=xterm-256color "${emulator[@]}" "$host" check "$names/names.txt")
tmux -L "$socket" new-session -d -s names -x 200 -y 50 "$command; echo __done__; sleep 120"
for _ in $(seq 1 120); do
  tmux -L "$socket" capture-pane -t names -p | grep -q __done__ && break
  sleep 0.5
done
plain=$(tmux -L "$socket" capture-pane -t names -p)
for name in $'\xc3\x87ekici' $'\xe6\xb6\x88\xe9\x98\xb2\xe8\xbb\x8a'; do
  grep -qF "duplicate name '$name'" <<<"$plain" || fail "the name $name is not on the screen as it is: $plain"
  grep -qF "    $name 0 1 3" <<<"$plain" || fail "the source line of $name is not on the screen as it is: $plain"
done
echo "terminal_colors: colour where wanted, no escape shown as text, names as they are"
