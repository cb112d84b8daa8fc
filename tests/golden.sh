#!/bin/sh
# Runs natjoin over every NAME.in in the given folders and compares the output
# with NAME.out byte for byte.
# usage: golden.sh NATJOIN DIR...
bin=$1
shift
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
passed=0
failed=0
for dir in "$@"; do
  for in in "$dir"/*.in; do
    [ -e "$in" ] || continue
    name=${in%.in}
    if "$bin" "$in" "$tmp/out" 2>"$tmp/err" && cmp -s "$tmp/out" "$name.out" && [ ! -s "$tmp/err" ]; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "FAIL: $in"
      cat "$tmp/err"
      diff "$name.out" "$tmp/out" | head -20
    fi
  done
done
echo "golden: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
