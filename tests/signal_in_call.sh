#!/bin/sh
# Signals at the moments an outside sender rarely hits, sent from inside
# natjoin by the preloaded library signal_in_call: OUTPUT keeps its former
# bytes, no file natjoin made is left, and natjoin ends by the signal.
# usage: signal_in_call.sh NATJOIN LIBRARY
bin=$1
library=$2
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
failed=0
check() { # check NAME CONDITION...
  name=$1
  shift
  "$@" || { failed=1; echo "FAIL: $name"; }
}

printf "q(t, u)\nt(k int, a text)\n1,'x'\nu(k int, b text)\n1,'y'\n" >"$tmp/in"
echo former >"$tmp/former"
# after: the call the signal follows; the moment it stands for.
while read -r after moment; do
  cp "$tmp/former" "$tmp/out"
  NATJOIN_SIGNAL_AFTER=$after LD_PRELOAD=$library "$bin" "$tmp/in" "$tmp/out" </dev/null
  status=$?
  check "$moment: status $status (want 143)" [ "$status" -eq 143 ]
  check "$moment: OUTPUT keeps its bytes" cmp -s "$tmp/out" "$tmp/former"
  check "$moment: no new file is left" [ -z "$(find "$tmp" -name '.natjoin-*')" ]
done <<CASES
fchmod the new file made beside OUTPUT, not yet written
CASES
[ "$failed" -eq 0 ] && echo "signal_in_call: passed"
exit "$failed"
