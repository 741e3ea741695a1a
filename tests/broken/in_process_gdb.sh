#!/bin/sh
# validate --in-process under gdb: the check runs inside the validate process,
# so gdb stops at the module's fault, in the module's own function.
#   in_process_gdb.sh HOST CRASHING-MODULE GOOD-MODULE
host=$1
crashing=$2
good=$3
fail() {
  echo "in_process_gdb: $1" >&2
  printf '%s\n' "$out" >&2
  exit 1
}
# A module that keeps the contract passes in this process too.
out=$("$host" validate --in-process --only placement --module "$good" 2>&1) ||
  fail "a passing module, run --in-process, did not pass"
printf '%s\n' "$out" | grep -q '^PASS placement ' || fail "no PASS line for placement"
printf '%s\n' "$out" | grep -q 'containment is off' || fail "the header does not say containment is off"
out=$(gdb -batch -nx -iex 'set debuginfod enabled off' -ex run -ex bt \
  --args "$host" validate --in-process --only placement --module "$crashing" 2>&1)
printf '%s\n' "$out" | grep -q 'received signal SIGSEGV' || fail "gdb did not stop at the fault"
printf '%s\n' "$out" | grep -Eq '^#0 +(0x[0-9a-f]+ in )?small::computeFrame ' ||
  fail "gdb did not stop in the faulting function small::computeFrame"
exit 0
