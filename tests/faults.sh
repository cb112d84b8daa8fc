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
# warned NAME: success, with nothing on standard error but warnings about the
# input (odd inputs earn them; their wording is cli.sh's to check).
warned() {
  if [ "$status" -eq 0 ] && ! grep -qv '^natjoin: [^:]*:[0-9][0-9]*: warning: ' "$tmp/stderr"; then
    pass
  else
    fail "$1: status $status (want 0 and no more than warnings)"
  fi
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
# The same limit as a shell sets it, without the signal ignored: natjoin still
# reports it and keeps the input, also when -r writes the result over it.
for flags in "" "-r" "-j 1" "-r -j 1"; do
  cp "$tmp/big" "$tmp/one"
  sh -c 'ulimit -f 64; exec "$@"' _ "$bin" $flags "$tmp/one" "$tmp/one" \
    >/dev/null 2>"$tmp/stderr" </dev/null
  status=$?
  outcome "output is the input ($flags), too large to finish" 1 "natjoin: $tmp/one: File too large"
  expect "output is the input ($flags), too large to finish: the input keeps its content" \
    cmp -s "$tmp/one" "$tmp/big.orig"
done

# --- Unbalanced parentheses and quotes: read by the usual rules, never past
# the line. Each case: what | input (printf format) | result section (printf format).
while IFS='|' read -r what input result; do
  [ -n "$what" ] || continue
  printf "$input" >"$tmp/case"
  { cat "$tmp/case"; printf "$result"; } >"$tmp/case.want"
  run "$tmp/case" "$tmp/out"
  warned "$what"
  if cmp -s "$tmp/out" "$tmp/case.want"; then
    pass
  else
    fail "$what: the output"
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
# copied and answered without a fault (with warnings, as odd lines earn).
gen in bytes_everywhere >"$tmp/bytes"
run "$tmp/bytes" "$tmp/out"
outcome "NUL and high bytes" 0 ""
expect "NUL and high bytes: the output" sh -c 'python3 "$1" want bytes_everywhere | cmp -s - "$2"' \
  _ "$here/faults_gen.py" "$tmp/out"
gen in random_bytes 1000000 >"$tmp/noise"
run "$tmp/noise" "$tmp/out"
warned "random bytes"
size=$(wc -c <"$tmp/noise")
expect "random bytes: the output starts with the input" \
  sh -c 'head -c "$1" "$2" | cmp -s - "$3"' _ "$size" "$tmp/out" "$tmp/noise"

# --- Large inputs, generated here and compared on the fly. Every run is held
# to the bounds natjoin keeps on any input: peak RSS at most 64 MiB + 8 times
# the input's size + 16 MiB per thread (its buffers), and a wall time of 60 s,
# which a linear run stays far below even on a slow, loaded machine and a run
# quadratic in the input crosses (the query of 300,000 tables). A sanitizer's
# own memory and time are no part of the bounds: under one, memory is not
# checked and the time limit, ten times as long, only guards against a hang.
# NATJOIN_SANITIZED=1 says natjoin is sanitized, 0 that it is not; unset, the
# binary's sanitizer runtime tells.
# Each case runs with -j 1 and with -j N (N from NATJOIN_TEST_THREADS, 4 unless set).
threads=${NATJOIN_TEST_THREADS:-4}
sanitized=${NATJOIN_SANITIZED:-}
if [ -z "$sanitized" ]; then
  if grep -aqE '__(a|hwa|t|m)san_init' "$bin"; then sanitized=1; else sanitized=0; fi
fi
limit=60
measure=
if [ "$sanitized" != 0 ]; then
  limit=600
  skip "memory bounds: natjoin is built with a sanitizer"
elif [ ! -x /usr/bin/time ]; then
  skip "memory bounds: /usr/bin/time missing"
else
  measure=1
fi
# Each case: what | generator case | sizes.
while IFS='|' read -r what case sizes; do
  [ -n "$what" ] || continue
  gen in "$case" $sizes >"$tmp/large"
  size=$(wc -c <"$tmp/large")
  for n in 1 "$threads"; do
    label="$what, -j $n"
    if [ -n "$measure" ]; then
      timeout "$limit" /usr/bin/time -v -o "$tmp/time" "$bin" -j "$n" "$tmp/large" "$tmp/out" \
        2>"$tmp/stderr" </dev/null
    else
      timeout "$limit" "$bin" -j "$n" "$tmp/large" "$tmp/out" 2>"$tmp/stderr" </dev/null
    fi
    status=$?
    if [ "$status" -eq 124 ]; then
      fail "$label: still running after $limit s"
      continue
    fi
    warned "$label"
    expect "$label: the output" sh -c 'python3 "$1" want "$2" $3 | cmp -s - "$4"' \
      _ "$here/faults_gen.py" "$case" "$sizes" "$tmp/out"
    if [ -n "$measure" ]; then
      rss=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$tmp/time")
      wall=$(sed -n 's/.*(h:mm:ss or m:ss): *//p' "$tmp/time")
      bound=$(((64 * 1048576 + 8 * size + 16 * 1048576 * n) / 1024))
      echo "$label: peak RSS $rss kB (bound $bound kB), $wall s"
      expect "$label: peak RSS $rss kB within $bound kB" [ "${rss:-999999999}" -le "$bound" ]
    fi
  done
  rm -f "$tmp/large" "$tmp/out"
done <<'EOF_CASES'
a 100 MB line without line break|long_line|100000000
a row of a million cells|many_cells|1000000
a million tables|many_tables|1000000
one table of distinct rows named a thousand times|self_join|1000
a query two hundred thousand names deep|deep_query|200000
a result of 20 million rows, streamed rather than held|product|4000
200 columns of one name joined with themselves, 600 rows|repeated_name|200 600
300 columns of one name joined with themselves, 1000 rows|repeated_name|300 1000
a second table of 2 million short rows|long_second_table|2000000
a query of 50000 one-row tables|wide_query|50000
a query of 150000 one-row tables|wide_query|150000
EOF_CASES

echo "faults: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
