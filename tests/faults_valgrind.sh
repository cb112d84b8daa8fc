#!/bin/sh
# natjoin under valgrind's memcheck: a medium join through the binary, and the
# fuzz properties over the golden and regression inputs (which also run the
# plain fold). Any invalid access or leak fails. Exits 77 (skipped) when
# valgrind is missing.
# usage: faults_valgrind.sh NATJOIN FUZZ_REPLAY SOURCE_DIR
bin=$1
replay=$2
src=$3
command -v valgrind >/dev/null 2>&1 || { echo "skip: valgrind is missing"; exit 77; }
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
gen() { python3 "$src/tests/faults_gen.py" "$@"; }
vg() { valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=all "$@"; }
failed=0

gen in star 20000 >"$tmp/in"
if vg "$bin" "$tmp/in" "$tmp/out" && gen want star 20000 | cmp -s - "$tmp/out"; then
  echo "ok: a join of three tables under memcheck"
else
  echo "FAIL: a join of three tables under memcheck"
  failed=1
fi
if vg "$replay" "$src/fuzz/regressions" "$src/tests/cases" "$src/examples" 2>"$tmp/err"; then
  echo "ok: the fuzz properties over the golden and regression inputs under memcheck"
else
  cat "$tmp/err"
  echo "FAIL: the fuzz properties under memcheck"
  failed=1
fi
exit $failed
