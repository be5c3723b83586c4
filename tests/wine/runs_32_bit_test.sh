#!/bin/bash
# tests/wine/runs_32_bit.sh tells a kernel that cannot execute a program from every other
# failure: only the first leaves the 32-bit runs out, and it says why in one line.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# An ELF image for a machine no kernel knows: execve refuses it with ENOEXEC, as a kernel without
# 32-bit emulation refuses every i386 program.
printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000\002\000\377\377' >"$scratch/foreign"
truncate -s 64 "$scratch/foreign"
printf '#!/bin/sh\necho "broken: $*" >&2\nexit 5\n' >"$scratch/fails"
chmod +x "$scratch/foreign" "$scratch/fails"

failures=0
# program, exit status, what stdout must hold (empty: nothing)
while IFS='|' read -r program want_status want_out; do
  out=$("$here/runs_32_bit.sh" "$program" 2>/dev/null)
  status=$?
  if [ "$status" != "$want_status" ] || [[ $out != "$want_out" ]]; then
    echo "FAIL: $program: status $status, stdout '$out'; wanted $want_status, '$want_out'"
    failures=$((failures + 1))
  fi
done <<EOF
/bin/true|0|
$scratch/foreign|3|this machine does not run 32-bit x86 programs ($scratch/foreign: Exec format error)
$scratch/fails|1|
$scratch/missing|1|
EOF
[ "$failures" -eq 0 ] && echo "runs_32_bit: every case as expected"
exit $((failures > 0))
