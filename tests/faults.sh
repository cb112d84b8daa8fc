#!/bin/sh
# Faults and abuse through the binary: files that cannot be read or written,
# output files that are the input under another name, inputs far larger or
# stranger than usual. Each case checks what the user sees (exit status,
# message, output bytes) and that no file was damaged. cli.sh has the basics.
# The large inputs are generated here at full size, in sanitized builds too.
# usage: faults.sh NATJOIN
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d) || exit 1
trap 'chmod -R u+rwx "$tmp"; rm -rf "$tmp"' EXIT
passed=0
failed=0
skipped=0

gen() { python3 "$here/faults_gen.py" "$@"; }
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL: $1"
  [ -s "$tmp/stderr" ] && { echo "--- stderr"; head -c 2000 "$tmp/stderr"; echo; }
}
skip() { skipped=$((skipped + 1)); echo "skip: $1"; }
expect() { # expect NAME CONDITION...
  name=$1
  shift
  if "$@"; then pass; else fail "$name"; fi
}
# run ARGS...: natjoin with its status in $status and standard error in $tmp/stderr.
run() {
  "$bin" "$@" >"$tmp/stdout" 2>"$tmp/stderr" </dev/null
  status=$?
}
# outcome NAME STATUS STDERR: the status and the whole of standard error.
outcome() {
  if [ "$status" -eq "$2" ] && [ "$(cat "$tmp/stderr")" = "$3" ]; then
    pass
  else
    fail "$1: status $status (want $2)"
  fi
}

printf "q(t, u)\nt(k int, a text)\n1,'x'\nu(k int, b text)\n1,'y'\n" >"$tmp/in"
cp "$tmp/in" "$tmp/in.orig"
{ cat "$tmp/in"; printf "\nresult(k int, a text, b text)\n1,'x','y'\n"; } >"$tmp/want"

# --- Permissions. Root reads and writes through any mode, so as root these
# cases run natjoin as nobody; without a way to do so they are skipped.
as_user=
if [ "$(id -u)" -eq 0 ]; then
  if command -v setpriv >/dev/null 2>&1 && id nobody >/dev/null 2>&1; then
    as_user="setpriv --reuid=nobody --regid=$(id -g nobody) --clear-groups"
  else
    as_user=none
  fi
fi
if [ "$as_user" = none ]; then
  skip "permission cases: running as root without setpriv"
else
  perm=$tmp/perm
  mkdir "$perm"
  cp "$bin" "$perm/natjoin"  # a copy that nobody can reach and run
  chmod 755 "$tmp" "$perm" "$perm/natjoin"
  cp "$tmp/in" "$perm/in"
  cp "$tmp/in" "$perm/locked"
  chmod 644 "$perm/in"
  chmod 000 "$perm/locked"
  echo keep >"$perm/kept"
  chmod 666 "$perm/kept"
  echo keep >"$perm/readonly"
  chmod 444 "$perm/readonly"
  mkdir "$perm/closed"
  chmod 555 "$perm/closed"
  prun() {
    $as_user "$perm/natjoin" "$@" >"$tmp/stdout" 2>"$tmp/stderr" </dev/null
    status=$?
  }
  prun "$perm/locked" "$perm/kept"
  outcome "unreadable input" 1 "natjoin: $perm/locked: Permission denied"
  expect "unreadable input leaves the output alone" [ "$(cat "$perm/kept")" = keep ]
  prun "$perm/in" "$perm/readonly"
  outcome "unwritable output" 1 "natjoin: $perm/readonly: Permission denied"
  expect "unwritable output keeps its content" [ "$(cat "$perm/readonly")" = keep ]
  expect "unwritable output leaves the input alone" cmp -s "$perm/in" "$tmp/in.orig"
  prun "$perm/in" "$perm/closed/out"
  outcome "output in an unwritable folder" 1 "natjoin: $perm/closed/out: Permission denied"
  expect "nothing is created in an unwritable folder" [ ! -e "$perm/closed/out" ]
  chmod 600 "$perm/locked"
  expect "unreadable input is not damaged" cmp -s "$perm/locked" "$tmp/in.orig"
fi

# --- Empty and blank inputs: copied as they are, no result section.
: >"$tmp/empty"
run "$tmp/empty" "$tmp/out"
outcome "empty input" 0 ""
expect "empty input gives an empty output" sh -c '[ -f "$1" ] && [ ! -s "$1" ]' _ "$tmp/out"
printf '\n  \r\n\n' >"$tmp/blank"
run "$tmp/blank" "$tmp/out"
outcome "blank input" 0 ""
expect "blank input is copied" cmp -s "$tmp/blank" "$tmp/out"

# --- Outputs that cannot take the bytes; the input survives each. A result of
# several megabytes passes the writer's buffer, so the failure comes mid-write.
gen in product 1000 >"$tmp/big"
cp "$tmp/big" "$tmp/big.orig"
mkdir "$tmp/dir"
while IFS='|' read -r what input output message; do
  [ -n "$what" ] || continue
  case $output in /dev/full) [ -w /dev/full ] || { skip "$what"; continue; } ;; esac
  input=$tmp/$input
  case $output in /*) ;; *) output=$tmp/$output ;; esac
  run "$input" "$output"
  outcome "$what" 1 "natjoin: $output: $message"
  expect "$what: the input is not damaged" cmp -s "$input" "$input.orig"
done <<EOF_CASES
output folder missing|in|nodir/out|No such file or directory
output is a folder|in|dir|Is a directory
large result to a full device|big|/dev/full|No space left on device
EOF_CASES
expect "the folder is left empty" [ -z "$(ls -A "$tmp/dir")" ]
if [ -w /dev/full ]; then
  "$bin" "$tmp/big" - >/dev/full 2>"$tmp/stderr"
  status=$?
  outcome "standard output on a full device" 1 "natjoin: -: No space left on device"
fi
"$bin" "$tmp/in" - >&- 2>"$tmp/stderr"
status=$?
outcome "standard output closed" 1 "natjoin: -: Bad file descriptor"
"$bin" - "$tmp/kept2" <&- 2>"$tmp/stderr"
status=$?
outcome "standard input closed" 1 "natjoin: -: Bad file descriptor"
expect "closed standard input creates no output" [ ! -e "$tmp/kept2" ]

# --- The output is the input under another name: read whole first, the file
# then holds its former content followed by the result.
cp "$tmp/in" "$tmp/target"
ln -s "$tmp/target" "$tmp/symlink"
run "$tmp/target" "$tmp/symlink"
outcome "output a symbolic link to the input" 0 ""
expect "symbolic link: the input gets the result" cmp -s "$tmp/target" "$tmp/want"
expect "symbolic link stays a link" [ -L "$tmp/symlink" ]
cp "$tmp/in" "$tmp/target2"
ln "$tmp/target2" "$tmp/hardlink"
run "$tmp/hardlink" "$tmp/target2"
outcome "output a hard link to the input" 0 ""
expect "hard link: the input gets the result" cmp -s "$tmp/target2" "$tmp/want"
expect "hard link: both names are one file" [ "$tmp/target2" -ef "$tmp/hardlink" ]
cp "$tmp/in" "$tmp/target3"
"$bin" - "$tmp/target3" <"$tmp/target3" 2>"$tmp/stderr"
status=$?
outcome "standard input read from the output" 0 ""
expect "standard input from the output: the file gets the result" cmp -s "$tmp/target3" "$tmp/want"
# When writing fails part way (here: the file size limit), the file is cut
# back to its former content instead of losing it.
cp "$tmp/big" "$tmp/one"
ln -s "$tmp/one" "$tmp/one.symlink"
ln "$tmp/one" "$tmp/one.hardlink"
for output in one one.symlink one.hardlink; do
  sh -c 'trap "" XFSZ; ulimit -f 64; exec "$@"' _ "$bin" "$tmp/one" "$tmp/$output" \
    >/dev/null 2>"$tmp/stderr" </dev/null
  status=$?
  outcome "$output, too large to finish" 1 "natjoin: $tmp/$output: File too large"
  expect "$output, too large to finish: the input keeps its content" cmp -s "$tmp/one" "$tmp/big.orig"
done

# --- Unbalanced parentheses and quotes: read by the usual rules, never past
# the line. Each case: what | input (printf format) | result section (printf format).
while IFS='|' read -r what input result; do
  [ -n "$what" ] || continue
  printf "$input" >"$tmp/case"
  { cat "$tmp/case"; printf "$result"; } >"$tmp/case.want"
  run "$tmp/case" "$tmp/out"
  if [ "$status" -eq 0 ] && [ ! -s "$tmp/stderr" ] && cmp -s "$tmp/out" "$tmp/case.want"; then
    pass
  else
    fail "$what"
    diff "$tmp/case.want" "$tmp/out" | head -10
  fi
done <<'EOF_CASES'
query and header without ")"|q(t\nt(a int, b text\n1,'x'\n|\nresult(a int, b text)\n1,'x'\n
")" too many|q(t))\nt)(a int)\n1\n|\nresult(a int)\n1\n
"(" too many in a type|q(t)\nt(a dec((1, b int)\n1,2\n|\nresult(a dec((1, b int)\n1,2\n
")" only before "(": no names, no result|q)t(\nt(a int)\n1\n|
a quote that never closes|q(t)\nt(a text)\n'abc\n'a,b\n|\nresult(a text)\n'abc'\n'a,b'\n
a lone quote|q(t)\nt(a text)\n'\n|\nresult(a text)\n''\n
quotes inside a text|q(t)\nt(a text, b int)\n'a'b',c\n'''',1\n|\nresult(a text, b int)\n'a'b','c'\n'''',1\n
an open quote ends the file (which gets a line break)|q(t)\nt(a text)\n'x|\n\nresult(a text)\n'x'\n
EOF_CASES

# --- Strange bytes: NUL and 0x80-0xFF everywhere are plain bytes; noise is
# copied and answered without a fault.
gen in bytes_everywhere >"$tmp/bytes"
run "$tmp/bytes" "$tmp/out"
outcome "NUL and high bytes" 0 ""
expect "NUL and high bytes: the output" sh -c 'python3 "$1" want bytes_everywhere | cmp -s - "$2"' \
  _ "$here/faults_gen.py" "$tmp/out"
gen in random_bytes 1000000 >"$tmp/noise"
run "$tmp/noise" "$tmp/out"
outcome "random bytes" 0 ""
size=$(wc -c <"$tmp/noise")
expect "random bytes: the output starts with the input" \
  sh -c 'head -c "$1" "$2" | cmp -s - "$3"' _ "$size" "$tmp/out" "$tmp/noise"

# --- Large inputs, generated here and compared on the fly.
# Each case: what | generator case | size.
while IFS='|' read -r what case n; do
  [ -n "$what" ] || continue
  gen in "$case" "$n" >"$tmp/large"
  run "$tmp/large" "$tmp/out"
  outcome "$what ($n)" 0 ""
  expect "$what ($n): the output" sh -c 'python3 "$1" want "$2" "$3" | cmp -s - "$4"' \
    _ "$here/faults_gen.py" "$case" "$n" "$tmp/out"
  rm -f "$tmp/large" "$tmp/out"
done <<'EOF_CASES'
a 100 MB line without line break|long_line|100000000
a row of a million cells|many_cells|1000000
a million tables|many_tables|1000000
one table of distinct rows named a thousand times|self_join|1000
a query two hundred thousand names deep|deep_query|200000
EOF_CASES

# --- A result of tens of millions of rows is streamed, not held: memory stays
# bounded while the output grows to hundreds of megabytes.
n=4000
gen in product "$n" >"$tmp/large"
rows=$((n * (n + 1000)))
if [ -x /usr/bin/time ]; then
  /usr/bin/time -v -o "$tmp/time" "$bin" "$tmp/large" "$tmp/out" 2>"$tmp/stderr"
  status=$?
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$tmp/time")
  echo "a join of $rows rows: peak RSS $rss kB"
  expect "a join of $rows rows stays under 200 MB (peak RSS $rss kB)" [ "${rss:-999999}" -lt 204800 ]
else
  skip "memory bound: /usr/bin/time missing"
  "$bin" "$tmp/large" "$tmp/out" 2>"$tmp/stderr"
  status=$?
fi
outcome "a join of $rows rows" 0 ""
expect "a join of $rows rows: the output" sh -c 'python3 "$1" want product "$2" | cmp -s - "$3"' \
  _ "$here/faults_gen.py" "$n" "$tmp/out"

echo "faults: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
