#!/usr/bin/env bash
# kivcam-host check --watch with its report going to a pipe, as the real
# program (under Wine in the Win32 build): each of the three ways an editor
# saves gives one new report with the new findings; a save that leaves the
# file empty for a moment gives at most one report of it; a second file
# watched beside the first is seen too; an interrupt ends the watch with exit
# status 0. KIVCAM_WATCH (poll, notify or unset) in the environment chooses
# what wakes the watch. Unset, the watch also runs on a terminal (a private
# tmux server): each report on a cleared screen under its status line, and
# Ctrl-C ends it with 0.
# Usage: watch.sh HOST WORK [EMULATOR...]
set -euo pipefail
host=$1 work=$2
shift 2
emulator=("$@")
fail() {
  echo "watch: ${KIVCAM_WATCH:-both}: $*" >&2
  echo "--- report so far:" >&2
  cat "$work/out.txt" >&2 || true
  echo "--- errors:" >&2
  cat "$work/err.txt" >&2 || true
  exit 1
}

rm -rf "$work"
mkdir -p "$work/game/modules"
cd "$work"
config=game/modules/KivCam.txt
other=other.txt
# One error a save, each naming the object of that save: a report is told
# from the one before by the name it quotes.
save_text() { printf 'num_: 1\nposi:\n    Car 0 1 %s\n' "$1"; }
save_text First >"$config"
save_text Other >"$other"

# The report so far, its line ends made Unix ones (the Win32 program writes
# CR LF).
report() { tr -d '\r' <out.txt; }
# The last report: what follows the last separator line.
last_report() { report | awk '/^== .* ==$/ { text = ""; next } { text = text $0 "\n" } END { printf "%s", text }'; }
runs() { echo $(($(report | grep -c '^== .* changed ==$' || true) + 1)); }
# Reports of the configuration found empty.
empty_reports() { report | grep -c 'KivCam.txt:1:1: warning: no num_ entry' || true; }
# Waits (generously: Wine starts slowly) until the last report is complete
# and says that the configuration holds name, and the other file other.
await_report() {
  local name=$1 other=${2:-Other}
  for _ in $(seq 1 600); do
    if last_report | grep -q "found '$name'" && last_report | grep -q "found '$other'" &&
      last_report | grep -q '^other.txt: 1 error'; then
      return 0
    fi
    sleep 0.1
  done
  fail "no report of $name and $other after 60 s"
}

: >out.txt
"${emulator[@]}" "$host" check --watch game "$other" > >(cat >out.txt) 2>err.txt &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
await_report First
[ "$(runs)" -eq 1 ] || fail "$(runs) reports before any change"

# In place: the file is written over.
save_text InPlace >"$config"
await_report InPlace
[ "$(runs)" -eq 2 ] || fail "$(runs) reports after the first save, not 2"

# A new file renamed over the old one.
save_text Renamed >"$config.new"
mv -f "$config.new" "$config"
await_report Renamed

# The old file deleted and a new one made.
rm "$config"
save_text Recreated >"$config"
await_report Recreated

# The other file, in another folder.
save_text OtherAgain >"$other"
await_report Recreated OtherAgain
regular=$(runs)

# A save that empties the file and fills it a moment later, and one that
# leaves it empty for longer than the watch waits for a file to settle: at
# most one report of the empty file each.
save_text Refilled >"$config.new"
: >"$config"
sleep 0.02
cat "$config.new" >"$config"
await_report Refilled OtherAgain
first_empty=$(empty_reports)
[ "$first_empty" -le 1 ] || fail "the file emptied for a moment was reported $first_empty times"
: >"$config"
sleep 0.6
save_text RefilledLater >"$config"
await_report RefilledLater OtherAgain
second_empty=$(($(empty_reports) - first_empty))
[ "$second_empty" -le 1 ] || fail "the file left empty was reported $second_empty times"

# One report a save, but for those of the empty file.
[ "$regular" -eq 5 ] || fail "$regular reports for the first four saves, not 5"
total=$(runs)
[ "$total" -le $((regular + 2 + first_empty + second_empty)) ] || fail "$total reports in all"

kill -INT "$pid"
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the interrupt did not end the watch in 60 s"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the interrupt ended the watch with exit status $status, not 0"
[ "$(runs)" -eq "$total" ] || fail "a report came after the interrupt"
# The deleted file may be seen missing once, if the watch saw the moment.
if tr -d '\r' <err.txt | grep -v 'KivCam.txt: no such file' | grep -q .; then fail "errors on standard error"; fi
[ "$(grep -c . err.txt || true)" -le 1 ] || fail "the missing file was reported more than once"

# run --watch --html: the page lists the configuration's findings (a record
# missing its z), and the closing status line gives the counts; a session
# with errors leaves the page with a notice at its top that it is from an
# earlier run, with the errors; the next good run draws it afresh.
mkdir -p run/modules
printf 'num_: 2\nposi:\n    Car 0 1 2\n    Bus 0 1\n' >run/modules/KivCam.txt
printf 'view Car 0 0 0 0 1 0 0\n' >run/session.txt
page=run/page.html
: >run-out.txt
"${emulator[@]}" "$host" run --watch --root run --html "$page" > >(cat >run-out.txt) 2>run-err.txt &
pid=$!
run_report() { tr -d '\r' <run-out.txt; }
await_page() {
  for _ in $(seq 1 600); do
    if [ -f "$page" ] && tr -d '\r' <"$page" | grep -q "$1" && run_report | grep -q "$2"; then
      return 0
    fi
    sleep 0.1
  done
  fail "run --watch: no page with '$1' and report with '$2' after 60 s: $(cat "$page" 2>/dev/null) $(run_report) $(cat run-err.txt)"
}
await_page 'KivCam.txt</code>: 1 error, 0 warnings.</p>' '^-- 1 error, 0 warnings; waiting for a change --$'
tr -d '\r' <"$page" | grep -q '<li class="error">.*KivCam.txt:4' || fail "the run page does not list the missing z"
grep -q 'class="stale"' "$page" && fail "the first page says it is from an earlier run"
printf 'view Car 0 0 0 0 1 0 0\nview Bus 0 0 0 0 1 0\n' >run/session.txt
# A poll may see the session between its truncation and its write, and run on
# that first: wait for the page of the run on the whole file.
await_page 'session.txt:2:.*error' 'the run failed: the page shows an earlier run; waiting for a change --$'
tr -d '\r' <"$page" | grep -q 'This page is from an earlier run.' || fail "the stale page does not say it is from an earlier run"
tr -d '\r' <"$page" | grep -q 'nothing replayed: the session has errors' || fail "the stale page does not give the errors"
tr -d '\r' <"$page" | grep -q 'id="top-frame-1"' || fail "the stale page lost the earlier run's frames"
printf 'view Bus 0 0 0 0 1 0 0\n' >run/session.txt
for _ in $(seq 1 600); do
  grep -q 'class="stale"' "$page" || break
  sleep 0.1
done
grep -q 'class="stale"' "$page" && fail "the good run after a failed one still says the page is from an earlier run"
kill -INT "$pid"
wait "$pid" || fail "run --watch ended with $? after the interrupt"
grep -q 'http-equiv="refresh"' "$page" && fail "the last run page still refreshes"

# check --watch --html: a file gone for longer than the settle time leaves the
# page marked as from an earlier run, with the reason; back, it is drawn anew.
page=run/check.html
: >run-out.txt
"${emulator[@]}" "$host" check --watch --html "$page" run/modules/KivCam.txt > >(cat >run-out.txt) 2>run-err.txt &
pid=$!
await_page 'KivCam.txt</code>: 1 error' '^-- 1 error, 0 warnings; waiting for a change --$'
mv run/modules/KivCam.txt run/KivCam.txt.away
await_page 'This page is from an earlier run.' 'the run failed: the page shows an earlier run; waiting for a change --$'
tr -d '\r' <"$page" | grep -q 'no such file' || fail "the stale check page does not say why: $(cat "$page")"
mv run/KivCam.txt.away run/modules/KivCam.txt
for _ in $(seq 1 600); do
  grep -q 'class="stale"' "$page" || break
  sleep 0.1
done
grep -q 'class="stale"' "$page" && fail "the check page still says it is from an earlier run"
kill -INT "$pid"
wait "$pid" || fail "check --watch ended with $? after the interrupt"

if [ -z "${KIVCAM_WATCH:-}" ]; then
  socket="kivcam-watch-$$"
  trap 'kill "$pid" 2>/dev/null || true; tmux -L "$socket" kill-server 2>/dev/null || true' EXIT
  screen() { tmux -L "$socket" capture-pane -t watch -p; }
  await_screen() {
    for _ in $(seq 1 600); do
      screen | grep -q "$1" && return 0
      sleep 0.1
    done
    fail "the terminal never showed $1: $(screen)"
  }
  save_text OnTerminal >"$other"
  command=$(printf '%q ' "${emulator[@]}" "$host" check --watch "$other")
  tmux -L "$socket" new-session -d -s watch -x 150 -y 40 "$command; echo exit=\$?; sleep 120"
  await_screen "found 'OnTerminal'"
  screen | head -1 | grep -q '^\[[0-9:]* watching other.txt (Ctrl-C ends the watch)\]$' ||
    fail "no status line at the top of the terminal: $(screen)"
  save_text Cleared >"$other"
  await_screen "found 'Cleared'"
  screen | head -1 | grep -q '^\[[0-9:]* other.txt changed (Ctrl-C ends the watch)\]$' ||
    fail "no status line at the top after the change: $(screen)"
  if screen | grep -q OnTerminal; then fail "the screen was not cleared: $(screen)"; fi
  tmux -L "$socket" send-keys -t watch C-c
  await_screen 'exit='
  screen | grep -q 'exit=0' || fail "Ctrl-C ended the watch with $(screen | grep -o 'exit=[0-9]*')"
fi
echo "watch: ${KIVCAM_WATCH:-both}: $total reports, one a save, ended by the interrupt with 0"
