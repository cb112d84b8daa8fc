#!/bin/sh
# Runs natjoin over every NAME.in in the given folders and compares the output
# with NAME.out byte for byte, and standard error with NAME.err (empty when
# there is none; natjoin runs in the case's folder, so it names the input
# NAME.in). Each case runs on one thread (-j 1) and on several (-j N, N from
# NATJOIN_TEST_THREADS, 4 unless set): neither may depend on the thread count.
# usage: golden.sh NATJOIN DIR...
bin=$1
shift
case $bin in /*) ;; *) bin=$PWD/$bin ;; esac
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
passed=0
failed=0
: >"$tmp/none"
for dir in "$@"; do
  for in in "$dir"/*.in; do
    [ -e "$in" ] || continue
    name=${in%.in}
    err=$name.err
    [ -e "$err" ] || err=$tmp/none
    for n in 1 "${NATJOIN_TEST_THREADS:-4}"; do
      rm -f "$tmp/out"
      if (cd "$dir" && "$bin" -j "$n" "${in##*/}" "$tmp/out" 2>"$tmp/err") &&
        cmp -s "$tmp/out" "$name.out" && cmp -s "$tmp/err" "$err"; then
        passed=$((passed + 1))
      else
        failed=$((failed + 1))
        echo "FAIL: $in, -j $n"
        diff "$err" "$tmp/err" | head -10
        diff "$name.out" "$tmp/out" | head -20
      fi
    done
  done
done
echo "golden: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
