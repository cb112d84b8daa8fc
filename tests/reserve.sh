#!/bin/sh
# The blocks natjoin reserves ahead of its writes are handed back at the end:
# the file takes no more room than its bytes, whatever the way it was written.
# usage: reserve.sh NATJOIN
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
# A step that pairs every row with every row: about 9 MB of output.
{
  echo 'q(a, b)'
  echo 'a(x int)'
  seq 1 1000
  echo 'b(y int)'
  seq 1 1000
} >"$tmp/in"
room() {  # bytes of the file's blocks beyond its size, after they reach the disk
  sync "$1" 2>/dev/null || sync
  echo $(($(stat -c '%b * %B - %s' "$1")))
}
check() {  # what; the file
  extra=$(room "$2")
  if [ "$extra" -le 65536 ]; then
    echo "ok   $1"
  else
    echo "FAIL $1: $extra bytes of blocks past the end"
    failed=1
  fi
}
"$bin" -q -j 4 "$tmp/in" "$tmp/out" && check "a new file" "$tmp/out"
cp "$tmp/out" "$tmp/expected"
"$bin" -q -j 1 "$tmp/in" "$tmp/out" && check "the same file written again" "$tmp/out"
"$bin" -q -j 4 -r "$tmp/in" "$tmp/out" && check "the result alone" "$tmp/out"
"$bin" -q -j 4 "$tmp/in" - >"$tmp/redirected" && check "standard output redirected to a file" "$tmp/redirected"
cp "$tmp/in" "$tmp/both"
"$bin" -q -j 4 "$tmp/both" "$tmp/both" && check "OUTPUT that is INPUT" "$tmp/both"
cmp -s "$tmp/both" "$tmp/expected" || { echo "FAIL OUTPUT that is INPUT: its bytes"; failed=1; }
exit $failed
