#!/bin/sh
# The command-line contract: exit statuses, messages, "-", and the input and
# output naming one file.
# usage: cli.sh NATJOIN
bin=$1
. "$(dirname "$0")/check.sh"

# check NAME EXPECTED_STATUS EXPECTED_STDOUT_FILE EXPECTED_STDERR_FILE -- ARGS...
check() {
  name=$1 status=$2 out=$3 err=$4
  shift 5
  "$bin" "$@" >"$tmp/stdout" 2>"$tmp/stderr" </dev/null
  got=$?
  if [ "$got" -eq "$status" ] && cmp -s "$tmp/stdout" "$out" && cmp -s "$tmp/stderr" "$err"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name: status $got (want $status)"
    echo "--- stdout"; cat "$tmp/stdout"; echo "--- stderr"; cat "$tmp/stderr"
  fi
}

printf 'q(t, u)\nt(k int, a text)\n1,'"'"'x'"'"'\nu(k int, b text)\n1,'"'"'y'"'"'\n' >"$tmp/in"
cp "$tmp/in" "$tmp/want"
printf '\nresult(k int, a text, b text)\n1,'"'"'x'"'"','"'"'y'"'"'\n' >>"$tmp/want"
: >"$tmp/empty"
# A usage error shows the usage line of --help, then where to find more.
usage=$("$bin" --help | head -n 1)
expect "--help opens with a usage line" \
  sh -c 'case $1 in "usage: natjoin "*"INPUT OUTPUT") ;; *) exit 1 ;; esac' _ "$usage"
printf '%s\nTry '"'"'natjoin --help'"'"' for more information.\n' "$usage" >"$tmp/usage"

check "no arguments" 2 "$tmp/empty" "$tmp/usage" --
check "one argument" 2 "$tmp/empty" "$tmp/usage" -- "$tmp/in"
{ echo "natjoin: unknown option '-x'"; cat "$tmp/usage"; } >"$tmp/unknown"
check "unknown option" 2 "$tmp/empty" "$tmp/unknown" -- -x "$tmp/in" "$tmp/out"

"$bin" --help >"$tmp/help" 2>"$tmp/stderr"
expect "--help exits 0" [ $? -eq 0 ]
expect "--help names the usage and the manual" grep -q "man natjoin" "$tmp/help"
expect "--help fits a screen" [ "$(wc -l <"$tmp/help")" -le 24 ]
expect "--help writes no error" [ ! -s "$tmp/stderr" ]
"$bin" -h >"$tmp/help2"
expect "-h is --help" cmp -s "$tmp/help" "$tmp/help2"
"$bin" "$tmp/in" -h >"$tmp/help2"
expect "an option after a path" cmp -s "$tmp/help" "$tmp/help2"
expect "an option after a path writes no file" [ ! -e ./-h ]
if [ -w /dev/full ]; then
  "$bin" --help >/dev/full 2>"$tmp/stderr"
  expect "--help into a full device fails" [ $? -eq 1 ]
  expect "--help into a full device says why" grep -q "^natjoin: standard output: " "$tmp/stderr"
fi
"$bin" --version >"$tmp/version"
expect "--version" grep -qx "natjoin [0-9][0-9.]*" "$tmp/version"

check "success is silent" 0 "$tmp/empty" "$tmp/empty" -- "$tmp/in" "$tmp/out"
expect "output holds input then result" cmp -s "$tmp/out" "$tmp/want"
check "further arguments are ignored" 0 "$tmp/empty" "$tmp/empty" -- "$tmp/in" "$tmp/out2" extra
expect "output with an extra argument" cmp -s "$tmp/out2" "$tmp/want"
check "-- ends the options" 0 "$tmp/empty" "$tmp/empty" -- "$tmp/in" -- "$tmp/out3"
expect "output after --" cmp -s "$tmp/out3" "$tmp/want"
cp "$tmp/in" "$tmp/-in"
(cd "$tmp" && "$bin" -- -in out7)
expect "a path that begins with - after --" cmp -s "$tmp/out7" "$tmp/want"

# An existing output is replaced whole: a longer one is cut, an empty one filled.
{ cat "$tmp/want" "$tmp/want"; } >"$tmp/longer"
"$bin" "$tmp/in" "$tmp/longer"
expect "a longer output is cut to the new content" cmp -s "$tmp/longer" "$tmp/want"
: >"$tmp/was_empty"
"$bin" "$tmp/in" "$tmp/was_empty"
expect "an empty output gets the content" cmp -s "$tmp/was_empty" "$tmp/want"

echo "natjoin: $tmp/missing: No such file or directory" >"$tmp/err_missing"
echo keep >"$tmp/kept"
check "missing input" 1 "$tmp/empty" "$tmp/err_missing" -- "$tmp/missing" "$tmp/kept"
expect "missing input leaves the output alone" [ "$(cat "$tmp/kept")" = keep ]
check "missing input creates no output" 1 "$tmp/empty" "$tmp/err_missing" -- "$tmp/missing" "$tmp/new"
expect "no output file was created" [ ! -e "$tmp/new" ]
mkdir "$tmp/dir"
echo "natjoin: $tmp/dir: Is a directory" >"$tmp/err_dir"
check "input is a folder" 1 "$tmp/empty" "$tmp/err_dir" -- "$tmp/dir" "$tmp/kept"
expect "folder input leaves the output alone" [ "$(cat "$tmp/kept")" = keep ]

echo "natjoin: $tmp/nodir/out: No such file or directory" >"$tmp/err_nodir"
check "output folder missing" 1 "$tmp/empty" "$tmp/err_nodir" -- "$tmp/in" "$tmp/nodir/out"
check "output is a folder" 1 "$tmp/empty" "$tmp/err_dir" -- "$tmp/in" "$tmp/dir"
if [ -w /dev/full ]; then
  echo "natjoin: /dev/full: No space left on device" >"$tmp/err_full"
  check "output device full" 1 "$tmp/empty" "$tmp/err_full" -- "$tmp/in" /dev/full
fi

cp "$tmp/in" "$tmp/same"
check "input and output one file" 0 "$tmp/empty" "$tmp/empty" -- "$tmp/same" "$tmp/same"
expect "the same file keeps its content and gets the result" cmp -s "$tmp/same" "$tmp/want"

"$bin" - "$tmp/out4" <"$tmp/in"
expect "- reads standard input" cmp -s "$tmp/out4" "$tmp/want"
"$bin" "$tmp/in" - >"$tmp/out5"
expect "- writes standard output" cmp -s "$tmp/out5" "$tmp/want"
"$bin" - - <"$tmp/in" >"$tmp/out6"
expect "- for both" cmp -s "$tmp/out6" "$tmp/want"
# A regular file is mapped, other inputs are read: a pipe, and a file that
# standard input has already read from the start of.
cat "$tmp/in" | "$bin" - "$tmp/out8"
expect "- reads a pipe" cmp -s "$tmp/out8" "$tmp/want"
{ echo "a line read before"; cat "$tmp/in"; } >"$tmp/after_line"
{ read -r _ && "$bin" - "$tmp/out9"; } <"$tmp/after_line"
expect "- reads on from where standard input stands" cmp -s "$tmp/out9" "$tmp/want"


# The input's bytes reach a regular output file by an in-kernel copy, the
# result by writes; where either stops at the file size limit, natjoin says so
# and exits 1. Input 6.9 MB, output about 34 MB, the limit 10 or 20 MB (512 or
# 1024 bytes a block): between the two. SIGXFSZ is ignored so that the call fails.
n=1000000
{ printf 'q(t, u)\nt(a int)\n'; seq "$n"; printf 'u(b int)\n1\n2\n3\n'; } >"$tmp/large"
{ cat "$tmp/large"; printf '\nresult(a int, b int)\n'; seq "$n" | awk '{ print $1 ",1"; print $1 ",2"; print $1 ",3" }'; } >"$tmp/large.want"
"$bin" "$tmp/large" "$tmp/large.out"
expect "a large input copied, then its result" cmp -s "$tmp/large.out" "$tmp/large.want"
for blocks in 64 20000; do
  sh -c 'trap "" XFSZ; ulimit -f "$1"; shift; exec "$@"' _ "$blocks" "$bin" "$tmp/large" "$tmp/limited" \
    >/dev/null 2>"$tmp/stderr" </dev/null
  expect "file size limit of $blocks blocks: exit 1" [ $? -eq 1 ]
  expect "file size limit of $blocks blocks: the message" \
    [ "$(cat "$tmp/stderr")" = "natjoin: $tmp/limited: File too large" ]
  size=$(wc -c <"$tmp/limited")
  expect "file size limit of $blocks blocks: what was written is the output's start" \
    sh -c 'head -c "$1" "$2" | cmp -s - "$3"' _ "$size" "$tmp/large.want" "$tmp/limited"
done
report cli
