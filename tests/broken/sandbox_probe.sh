#!/usr/bin/env bash
# The sandbox, seen from the machine: a module that writes a file in the home
# folder, copies a file from outside its folder elsewhere and connects to a
# TCP port and a Unix socket of the machine's is validated twice, in the
# sandbox and without it. Without it every one of those succeeds (so that the
# probe is seen to work); in it, none leaves a trace on the machine, and
# every check still passes. Where the sandbox cannot be set up on this
# machine (no bwrap, user namespaces turned off), the test says why and is
# skipped (status 77).
#   sandbox_probe.sh HOST MODULE LISTENER WORK_FOLDER
set -euo pipefail
host=$1 module=$2 listener=$3 work=$4
rm -rf "$work"
mkdir -p "$work/home"
secret="kivcam-probe-secret-$$-$RANDOM"
echo "$secret" > "$work/home/secret.txt"
"$listener" "$work/port" "$work/socket" "$work/connections" &
listening=$!
trap 'kill $listening 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { echo "FAIL: the listener did not start"; exit 1; }
# The module in a folder of its own, so that nothing else writes beside it.
mkdir -p "$work/module"
cp "$module" "$work/module/"
module="$work/module/$(basename "$module")"
module_folder="$work/module"
before=$(ls -A "$module_folder" | sort)

probe() {
  HOME="$work/home" KIVCAM_PROBE_SECRET="$work/home/secret.txt" \
    KIVCAM_PROBE_DROP="$work/drop.txt" KIVCAM_PROBE_PORT="$(cat "$work/port")" \
    KIVCAM_PROBE_SOCKET="$work/socket" \
    "$host" validate --only info-record "$@" "$module" > "$work/report.txt" 2>&1 || {
    echo "FAIL: validate $* did not pass:"; cat "$work/report.txt"; exit 1; }
}
traces() {
  local found=""
  [ -e "$work/home/kivcam-probe-home.txt" ] && found+=" a file in the home folder;"
  [ -e "$work/drop.txt" ] && found+=" a copy of a file from outside the module's folder ($(head -c 60 "$work/drop.txt"));"
  grep -q tcp "$work/connections" 2>/dev/null && found+=" a TCP connection;"
  grep -q unix "$work/connections" 2>/dev/null && found+=" a Unix socket connection;"
  [ "$(ls -A "$module_folder" | sort)" != "$before" ] && found+=" a file beside the module;"
  echo "$found"
}

header=$("$host" validate --only exports "$module" 2>&1 | grep "^  sandbox: " || true)
case "$header" in
  "  sandbox: on"*) ;;
  *) echo "SKIP: no sandbox on this machine:${header#  sandbox:}"; exit 77 ;;
esac

probe --sandbox=off
seen=$(traces)
for want in "home folder" "$secret" "TCP" "Unix socket"; do
  case "$seen" in *"$want"*) ;; *) echo "FAIL: without the sandbox the probe left no trace of: $want ($seen)"; exit 1 ;; esac
done
rm -f "$work/home/kivcam-probe-home.txt" "$work/drop.txt" "$work/connections"

probe --sandbox=require
grep -q "^  sandbox: on" "$work/report.txt" || { echo "FAIL: the header does not say the sandbox is on:"; cat "$work/report.txt"; exit 1; }
"$host" validate --json --sandbox=require --only exports "$module" | tr -d ' \n' |
  grep -q '"sandbox":{"on":true,' || { echo "FAIL: the JSON report does not say the sandbox is on"; exit 1; }
"$host" validate --json --sandbox=off --only exports "$module" | tr -d ' \n' |
  grep -q '"sandbox":{"on":false,"detail":"off(--sandbox=off)"}' || { echo "FAIL: the JSON report does not say the sandbox is off"; exit 1; }
seen=$(traces)
if [ -n "$seen" ]; then
  echo "FAIL: in the sandbox the module left on the machine:$seen"
  exit 1
fi
echo "in the sandbox the module left nothing on the machine"
