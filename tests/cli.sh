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
usage=$("$bin" --help | head -n 2)
expect "--help opens with a usage line" \
  sh -c 'case $1 in "usage: natjoin "*"INPUT OUTPUT"*) ;; *) exit 1 ;; esac' _ "$usage"
printf '%s\nTry '"'"'natjoin --help'"'"' for more information.\n' "$usage" >"$tmp/usage"

check "no arguments" 2 "$tmp/empty" "$tmp/usage" --
{ echo "natjoin: OUTPUT is missing after '$tmp/in': name a file, or '-' to write standard output"; cat "$tmp/usage"; } >"$tmp/no_output"
check "one argument" 2 "$tmp/empty" "$tmp/no_output" -- "$tmp/in"
{ echo "natjoin: unknown option '--cvs'; did you mean '--csv'?"; cat "$tmp/usage"; } >"$tmp/near"
check "an option near a known one" 2 "$tmp/empty" "$tmp/near" -- --cvs "$tmp/in"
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
echo "natjoin: warning: an argument after OUTPUT is ignored: 'extra'" >"$tmp/err_extra"
check "further arguments are ignored" 0 "$tmp/empty" "$tmp/err_extra" -- "$tmp/in" "$tmp/out2" extra
expect "output with an extra argument" cmp -s "$tmp/out2" "$tmp/want"
echo "natjoin: warning: 2 arguments after OUTPUT are ignored, the first 'a'" >"$tmp/err_extra2"
check "two further arguments" 0 "$tmp/empty" "$tmp/err_extra2" -- "$tmp/in" "$tmp/out2" a b
check "further arguments with -q" 0 "$tmp/empty" "$tmp/empty" -- -q "$tmp/in" "$tmp/out2" a b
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
# (after the warning the join earns) and exits 1, and the new file is not left.
# Input 6.9 MB, output about 34 MB, the limit 10 or 20 MB (512 or 1024 bytes a
# block): between the two. SIGXFSZ is ignored so that the call fails.
n=1000000
{ printf 'q(t, u)\nt(a int)\n'; seq "$n"; printf 'u(b int)\n1\n2\n3\n'; } >"$tmp/large"
{ cat "$tmp/large"; printf '\nresult(a int, b int)\n'; seq "$n" | awk '{ print $1 ",1"; print $1 ",2"; print $1 ",3" }'; } >"$tmp/large.want"
"$bin" "$tmp/large" "$tmp/large.out" 2>/dev/null
expect "a large input copied, then its result" cmp -s "$tmp/large.out" "$tmp/large.want"
shared="natjoin: $tmp/large:1: warning: table 't' ($n rows) and table 'u' (3 rows) share no column: every pair of rows matches ($n x 3 = $((n * 3)) rows)"
for blocks in 64 20000; do
  sh -c 'trap "" XFSZ; ulimit -f "$1"; shift; exec "$@"' _ "$blocks" "$bin" "$tmp/large" "$tmp/limited" \
    >/dev/null 2>"$tmp/stderr" </dev/null
  expect "file size limit of $blocks blocks: exit 1" [ $? -eq 1 ]
  expect "file size limit of $blocks blocks: the message" \
    [ "$(cat "$tmp/stderr")" = "$shared
natjoin: $tmp/limited: File too large" ]
  expect "file size limit of $blocks blocks: no output is left" [ ! -e "$tmp/limited" ]
done
# Warnings: one small input per kind, the exact lines on standard error, exit
# status 0 and the output as with -q. Each case is NAME, the input (a printf
# format), then the lines expected after "natjoin: INPUT:".
warns() {
  name=$1 input=$2
  shift 2
  printf "$input" >"$tmp/w.in"
  : >"$tmp/w.err"
  for line in "$@"; do printf 'natjoin: %s:%s\n' "$tmp/w.in" "$line" >>"$tmp/w.err"; done
  "$bin" -q "$tmp/w.in" "$tmp/w.quiet" 2>/dev/null
  check "warning: $name" 0 "$tmp/empty" "$tmp/w.err" -- "$tmp/w.in" "$tmp/w.out"
  expect "warning: $name: the output is as with -q" cmp -s "$tmp/w.out" "$tmp/w.quiet"
}
q="'"
warns "a misspelt query name" "q(students, enrollments)\nstudents(id)\n1\nenrolments(id, c)\n1,2\n" \
  "1: warning: no table is named 'enrollments': the query skips it; did you mean 'enrolments'?"
warns "a query name in other letter case" "q(Students)\nstudents(id)\n1\n" \
  "1: warning: no table is named 'Students': the query skips it; did you mean 'students'?"
warns "a query name with nothing near" "\n\nq(t, nothing)\r\nt(a)\r\n1\r\n" \
  "3: warning: no table is named 'nothing': the query skips it"
warns "a table defined twice" "q(t)\nt(a)\n1\n\nt(b)\n2\n3\n" \
  "5: warning: table 't' is defined again: this one is skipped with its 2 rows; the first one is at line 2"
warns "a row line that begins with a minus sign" \
  "q(accounts)\naccounts(id, name)\n1,${q}Cash${q}\n-1,${q}Suspense${q}\n2,${q}Bank${q}\n3,${q}Till${q}\n" \
  "4: warning: line '-1,'Suspense'' opens a table but has no \"(\": it took 2 row lines from table 'accounts' (a row line begins with a digit or a quote)"
warns "a header line without its closing parenthesis" "q(t, u)\nt(a)\n1\nu(a, b\n1,2\n" \
  "4: warning: header line 'u(a, b' has no \")\": its columns run to the end of the line"
warns "a step that shares no column" "q(a, b)\na(x)\n1\n2\nb(y)\n3\n" \
  "1: warning: table 'a' (2 rows) and table 'b' (1 row) share no column: every pair of rows matches (2 x 1 = 2 rows)"
warns "a step after the first that shares no column" "q(a, b, c)\na(x)\n1\n2\nb(x, y)\n1,3\nc(z)\n4\n5\n" \
  "1: warning: the result so far and table 'c' (2 rows) share no column: every pair of rows matches (2 rows for each row so far)"
warns "the warnings known before the join, then the join's own" "q(a, b)\na(x)\n1,2\nb(x)\n1,2\n" \
  "5: warning: a row of table 'b' has 2 cells for its 1 column" \
  "3: warning: a row of table 'a' has 2 cells for its 1 column"
warns "rows with too few and too many cells" "q(t)\nt(a, b)\n1,2\n3\n\n4,5,6\n" \
  "4: warning: a row of table 't' has 1 cell for its 2 columns" \
  "6: warning: a row of table 't' has 3 cells for its 2 columns"
warns "a text cell never closed" "q(t)\nt(a, b)\n1,2\n3,${q}open, never closed\n" \
  "4: warning: a text cell in a row of table 't' has no closing quote: it runs to the end of the line"
warns "a cell that begins with a tab" "q(t)\nt(a, b)\n1,\t${q}Anna${q}\n" \
  "3: warning: cell '\\t'Anna'' of table 't' begins or ends with a tab, which is not trimmed"
warns "a name that would drive the terminal" "q(t\033]0;owned\007)\nt(a)\n1\n" \
  "1: warning: no table is named 't\\x1b]0;owned\\x07': the query skips it"
warns "a sound input" "q(t, u)\nt(k int, a text)\n1,${q}x${q}\nu(k int, b text)\n1,${q}y${q}\n"

# At most ten warnings of a kind for a table, then one line counts the rest.
{ printf 'q(t)\nt(a, b)\n'; seq 25; } >"$tmp/capped.in"
: >"$tmp/capped.err"
for line in $(seq 3 12); do
  echo "natjoin: $tmp/capped.in:$line: warning: a row of table 't' has 1 cell for its 2 columns" >>"$tmp/capped.err"
done
echo "natjoin: $tmp/capped.in:12: warning: 15 more warnings of this kind for table 't'" >>"$tmp/capped.err"
check "ten warnings, then the count" 0 "$tmp/empty" "$tmp/capped.err" -- "$tmp/capped.in" "$tmp/capped.out"

# The warnings known before the join come before the output's first byte: a
# reader of the first line finds the step that pairs every row said already.
# When the reader goes early, natjoin says the warnings (the join's own too,
# once each) and ends by SIGPIPE as other tools do, with no message; where its
# caller ignores SIGPIPE, the failed write is an error as any other.
{
  printf 'q(a, b)\na(x)\n1,2\n'
  seq 2 3000
  printf 'b(y)\n'
  seq 3000
} >"$tmp/pairs.in"
pairs="natjoin: $tmp/pairs.in:1: warning: table 'a' (3000 rows) and table 'b' (3000 rows) share no column: every pair of rows matches (3000 x 3000 = 9000000 rows)"
row="natjoin: $tmp/pairs.in:3: warning: a row of table 'a' has 2 cells for its 1 column"
for args in "-j 1 -r" "-j 4 -r" "-j 4" "-j 4 --to csv"; do
  # shellcheck disable=SC2086
  "$bin" $args "$tmp/pairs.in" - 2>"$tmp/pairs.err" | {
    read -r _
    if [ "$(cat "$tmp/pairs.err")" = "$pairs" ]; then echo said >"$tmp/pairs.seen"; else echo not >"$tmp/pairs.seen"; fi
    cat >/dev/null
  }
  expect "$args: the step that pairs every row is said before the first line" [ "$(cat "$tmp/pairs.seen")" = said ]
  expect "$args: then the join's own, each once" [ "$(cat "$tmp/pairs.err")" = "$pairs
$row" ]
  { "$bin" $args "$tmp/pairs.in" - 2>"$tmp/pairs.err"; echo $? >"$tmp/pairs.status"; } | head -n 1 >/dev/null
  expect "$args: a reader gone early: ended by SIGPIPE" [ "$(cat "$tmp/pairs.status")" -eq 141 ]
  expect "$args: a reader gone early: the warnings, each once, no error" [ "$(cat "$tmp/pairs.err")" = "$pairs
$row" ]
  { sh -c 'trap "" PIPE; exec "$@"' _ "$bin" $args "$tmp/pairs.in" - 2>"$tmp/pairs.err"; echo $? >"$tmp/pairs.status"; } | head -n 1 >/dev/null
  expect "$args: SIGPIPE ignored: exit 1" [ "$(cat "$tmp/pairs.status")" -eq 1 ]
  expect "$args: SIGPIPE ignored: the warnings, then the error" [ "$(cat "$tmp/pairs.err")" = "$pairs
$row
natjoin: -: Broken pipe" ]
done
# Table files: what their reading warns about is known before the join too:
# the first file's bytes that are not UTF-8, a row of the second, the step.
# (The first table's rows are checked as they stream, with the join's own.)
# The result is larger than a pipe holds, so natjoin is still writing then.
printf 'x\n1\n\377\n' >"$tmp/pa.csv"
{ printf 'y\n1,2\n'; seq 30000; } >"$tmp/pb.csv"
"$bin" --csv "$tmp/pa.csv" "$tmp/pb.csv" 2>"$tmp/pairs.err" | {
  read -r _
  grep -c warning "$tmp/pairs.err" >"$tmp/pairs.seen"
  cat >/dev/null
}
expect "table files: their warnings and the step's before the first line" [ "$(cat "$tmp/pairs.seen")" -eq 3 ]

# -q: nothing on standard error, the same output.
printf 'q(t, x)\nt(a)\n1,2\nt(b)\n-1\n' >"$tmp/bad.in"
"$bin" "$tmp/bad.in" "$tmp/bad.out" 2>"$tmp/bad.err"
expect "the bad input warns" [ "$(wc -l <"$tmp/bad.err")" -eq 4 ]
check "-q prints nothing" 0 "$tmp/empty" "$tmp/empty" -- -q "$tmp/bad.in" "$tmp/bad.quiet" extra
expect "-q writes the same output" cmp -s "$tmp/bad.out" "$tmp/bad.quiet"
check "--quiet prints nothing" 0 "$tmp/empty" "$tmp/empty" -- --quiet "$tmp/bad.in" "$tmp/bad.quiet"

# --strict: the warnings, in the order of their lines, then one error; the
# output neither created nor changed.
{ sort -t: -k3,3n "$tmp/bad.err"; echo "natjoin: $tmp/bad.in: 4 warnings with --strict, so $tmp/kept is not written"; } >"$tmp/strict.err"
printf 'kept\r\nas it was' >"$tmp/kept"
cp "$tmp/kept" "$tmp/kept.before"
check "--strict stops at a warning" 1 "$tmp/empty" "$tmp/strict.err" -- --strict "$tmp/bad.in" "$tmp/kept"
expect "--strict leaves the output byte for byte" cmp -s "$tmp/kept" "$tmp/kept.before"
echo "natjoin: $tmp/bad.in: 4 warnings with --strict, so $tmp/never is not written" >"$tmp/strict_q.err"
check "--strict -q says only the error" 1 "$tmp/empty" "$tmp/strict_q.err" -- --strict -q "$tmp/bad.in" "$tmp/never"
expect "--strict creates no output" [ ! -e "$tmp/never" ]
echo "natjoin: $tmp/bad.in: 4 warnings with --strict, so standard output is not written" >"$tmp/strict_o.err"
check "--strict, standard output" 1 "$tmp/empty" "$tmp/strict_o.err" -- --strict -q "$tmp/bad.in" -
{
  echo "natjoin: warning: an argument after OUTPUT is ignored: 'extra'"
  echo "natjoin: $tmp/in: 1 warning with --strict, so $tmp/never is not written"
} >"$tmp/strict_x.err"
check "--strict, an argument after OUTPUT" 1 "$tmp/empty" "$tmp/strict_x.err" -- --strict "$tmp/in" "$tmp/never" extra
expect "--strict, an argument after OUTPUT: no output" [ ! -e "$tmp/never" ]
check "--strict on a sound input" 0 "$tmp/empty" "$tmp/empty" -- --strict "$tmp/in" "$tmp/strict.out"
expect "--strict on a sound input writes it" cmp -s "$tmp/strict.out" "$tmp/want"

# --explain: a chain whose second step shares "name" by accident, so the result is empty.
printf '%s\n' "q(students, enrolments, courses)" "students(id int, name text)" "1,'Ann'" "2,'Bo'" \
  "enrolments(id int, cid int)" "1,10" "2,20" "courses(cid int, name text)" "10,'Maths'" "20,'Art'" \
  >"$tmp/chain.in"
printf 'natjoin: explain: %s\n' "first table 'students': 2 rows" \
  "join 1: table 'students' (2 rows) and table 'enrolments' (2 rows) on id: 2 rows" \
  "join 2: the result so far (2 rows) and table 'courses' (2 rows) on name, cid: 0 rows" \
  "result: 0 rows in T s" >"$tmp/chain.err"
"$bin" --explain "$tmp/chain.in" "$tmp/chain.out" 2>"$tmp/stderr"
expect "--explain exits 0" [ $? -eq 0 ]
sed 's/ in [0-9]*\.[0-9][0-9][0-9] s$/ in T s/' "$tmp/stderr" >"$tmp/chain.got"
expect "--explain names each step, its columns and rows" cmp -s "$tmp/chain.got" "$tmp/chain.err"
"$bin" "$tmp/chain.in" "$tmp/chain.plain"
expect "--explain leaves the output alone" cmp -s "$tmp/chain.out" "$tmp/chain.plain"
"$bin" -q --explain "$tmp/bad.in" /dev/null 2>"$tmp/stderr"
expect "-q --explain: the steps, no warnings" \
  sh -c '! grep -q warning "$1" && grep -q "^natjoin: explain: result: " "$1"' _ "$tmp/stderr"

# -r: the result section alone, fit for a pipe; nothing when the query names no table.
printf 'result(k int, a text, b text)\n1,%s,%s\n' "'x'" "'y'" >"$tmp/result"
"$bin" -r "$tmp/in" - | cat >"$tmp/r.out"
expect "-r through a pipe" cmp -s "$tmp/r.out" "$tmp/result"
cat "$tmp/in" | "$bin" --result-only - - | cat >"$tmp/r.out"
expect "--result-only from a pipe to a pipe" cmp -s "$tmp/r.out" "$tmp/result"
{ cat "$tmp/want" "$tmp/want"; } >"$tmp/r.longer"
"$bin" -r "$tmp/in" "$tmp/r.longer"
expect "-r into a longer file" cmp -s "$tmp/r.longer" "$tmp/result"
cp "$tmp/in" "$tmp/r.same"
"$bin" -r "$tmp/r.same" "$tmp/r.same"
expect "-r into the input itself leaves the result alone" cmp -s "$tmp/r.same" "$tmp/result"
printf 'q()\nt(a)\n1\n' | "$bin" -r - - >"$tmp/r.out"
expect "-r with no table named writes nothing" [ ! -s "$tmp/r.out" ]

# CR LF: a query line that ends with CR LF makes every line break natjoin adds CR LF.
printf 'q(t, u)\r\nt(k, a)\r\n1,2\r\nu(k, b)\r\n1,3' >"$tmp/crlf.in"
{ cat "$tmp/crlf.in"; printf '\r\n\r\nresult(k , a , b )\r\n1,2,3\r\n'; } >"$tmp/crlf.want"
"$bin" "$tmp/crlf.in" "$tmp/crlf.out"
expect "CR LF input: CR LF result" cmp -s "$tmp/crlf.out" "$tmp/crlf.want"
"$bin" -r "$tmp/crlf.in" - >"$tmp/crlf.out"
expect "CR LF input: -r gives CR LF lines" \
  sh -c 'printf "result(k , a , b )\r\n1,2,3\r\n" | cmp -s - "$1"' _ "$tmp/crlf.out"

# -j: any thread count gives the same bytes; a count that is not a positive integer is misuse.
{
  printf 'q(t, u)\nt(k int, a int)\n'
  seq 20000 | awk '{ print $1 % 97 "," $1 }'
  printf 'u(k int, b int)\n'
  seq 300 | awk '{ print $1 % 97 "," $1 }'
} >"$tmp/many.in"
"$bin" -j 1 "$tmp/many.in" "$tmp/many.1"
for j in "-j 2" "-j3" "--threads=4" "--threads 7" "-j 64"; do
  # shellcheck disable=SC2086 # the option and its count are two words, or one
  "$bin" $j "$tmp/many.in" "$tmp/many.j"
  expect "$j gives the bytes of -j 1" cmp -s "$tmp/many.j" "$tmp/many.1"
done
"$bin" "$tmp/many.in" "$tmp/many.j"
expect "the default thread count gives the bytes of -j 1" cmp -s "$tmp/many.j" "$tmp/many.1"
for j in 0 -1 x 2x "" " 3" 99999999999; do
  { echo "natjoin: invalid number of threads '$j': it must be a positive integer"; cat "$tmp/usage"; } >"$tmp/err_j"
  check "-j '$j' is misuse" 2 "$tmp/empty" "$tmp/err_j" -- -j "$j" "$tmp/in" "$tmp/never"
  check "--threads='$j' is misuse" 2 "$tmp/empty" "$tmp/err_j" -- "--threads=$j" "$tmp/in" "$tmp/never"
done
{ echo "natjoin: option '-j' needs a number of threads"; cat "$tmp/usage"; } >"$tmp/err_j"
check "-j without a count" 2 "$tmp/empty" "$tmp/err_j" -- "$tmp/in" "$tmp/never" -j
expect "misuse writes no output" [ ! -e "$tmp/never" ]

# A table file as INPUT, --csv left out, would only be copied over OUTPUT: it is
# misuse, OUTPUT keeps its bytes, and the message gives the command meant.
printf 'id,name\n1,"Smith, Anna"\n' >"$tmp/a.csv"
printf 'oid,id\n10,1\n' >"$tmp/b.csv"
cp "$tmp/b.csv" "$tmp/b.keep"
slip="looks like a CSV file, not a natjoin file: its first line names no table, so nothing is written"
echo "natjoin: $tmp/a.csv: $slip; to join table files, run: natjoin --csv $tmp/a.csv $tmp/b.csv" \
  >"$tmp/err_slip"
check "a CSV file as INPUT is misuse" 2 "$tmp/empty" "$tmp/err_slip" -- "$tmp/a.csv" "$tmp/b.csv"
expect "a CSV file as INPUT leaves OUTPUT byte for byte" cmp -s "$tmp/b.csv" "$tmp/b.keep"
for args in "-q %A %B" "-r %A %B" "--to csv %A %B" "-q %A %B extra" "-o %B %A" "%A %A"; do
  set -- $(echo "$args" | sed "s|%A|$tmp/a.csv|g; s|%B|$tmp/b.csv|g")
  cp "$tmp/a.csv" "$tmp/a.keep"
  "$bin" "$@" >"$tmp/stdout" 2>"$tmp/stderr"
  expect "natjoin $args with CSV files exits 2" [ $? -eq 2 ]
  expect "natjoin $args with CSV files writes nothing" \
    sh -c 'cmp -s "$1" "$2" && cmp -s "$3" "$4" && [ ! -s "$5" ]' _ \
    "$tmp/b.csv" "$tmp/b.keep" "$tmp/a.csv" "$tmp/a.keep" "$tmp/stdout"
  expect "natjoin $args with CSV files says what was meant" grep -q "run: natjoin --csv" "$tmp/stderr"
done
printf 'a;b\n1;2\n' >"$tmp/s.csv"
echo "natjoin: $tmp/s.csv: $slip; to join table files, run: natjoin --csv -d ';' $tmp/s.csv $tmp/new" \
  >"$tmp/err_slip"
check "a semicolon file as INPUT: -d ';' meant" 2 "$tmp/empty" "$tmp/err_slip" -- "$tmp/s.csv" "$tmp/new"
printf 'a\tb\n1\t2\n' >"$tmp/t.tsv"
echo "natjoin: $tmp/t.tsv: looks like a TSV file, not a natjoin file: its first line names no table, so nothing is written; to join table files, run: natjoin --tsv $tmp/t.tsv $tmp/new" \
  >"$tmp/err_slip"
check "a TSV file as INPUT: --tsv meant" 2 "$tmp/empty" "$tmp/err_slip" -- "$tmp/t.tsv" "$tmp/new"
expect "a table file as INPUT creates no OUTPUT" [ ! -e "$tmp/new" ]
printf 'name\nAnna\n' >"$tmp/one.csv"
"$bin" -q "$tmp/one.csv" "$tmp/one.out"
expect "a file of one column is a natjoin file that names no table" cmp -s "$tmp/one.csv" "$tmp/one.out"

# Paths and options that would drive the terminal are escaped in messages.
esc=$(printf '\033')
printf 'natjoin: %s/no\\x1b[2Jsuch: No such file or directory\n' "$tmp" >"$tmp/err_esc"
check "a path is escaped" 1 "$tmp/empty" "$tmp/err_esc" -- "$tmp/no$esc[2Jsuch" "$tmp/never"
{ echo "natjoin: unknown option '--\\x1b[2J'"; cat "$tmp/usage"; } >"$tmp/err_esc"
check "an option is escaped" 2 "$tmp/empty" "$tmp/err_esc" -- "--$esc[2J" "$tmp/in" "$tmp/never"

# --on, --rename and --select: names checked once the tables are read, a
# usage error before OUTPUT is opened; the right columns otherwise.
printf 'id,name\n1,Ann\n2,Bo\n' >"$tmp/people.csv"
printf 'id,name,pid\n9,Ann,1\n8,Cy,2\n' >"$tmp/pets.csv"
printf 'q(people, pets)\npeople(id int, name text)\n1,%s\npets(id int, name text, pid int)\n9,%s,1\n' "'Ann'" "'Ann'" >"$tmp/asked.in"
try="Try 'natjoin --help' for more information."
asked() { # asked NAME STATUS STDOUT_TEXT STDERR_TEXT ARGS...
  name=$1 status=$2
  printf '%b' "$3" >"$tmp/asked_out"
  printf '%b' "$4" >"$tmp/asked_err"
  shift 4
  check "$name" "$status" "$tmp/asked_out" "$tmp/asked_err" -- "$@"
}
asked "--rename and --on, a name kept apart" 0 'id,name,pet,name_2\n1,Ann,9,Ann\n2,Bo,8,Cy\n' '' \
  --csv --rename pets.pid=id --rename pets.id=pet --select id,name,pet,name_2 "$tmp/people.csv" "$tmp/pets.csv" --on=id
asked "--on: the other shared name kept" 0 'id,name,id_2,pid\n1,Ann,9,1\n' '' \
  --csv --on name "$tmp/people.csv" "$tmp/pets.csv"
asked "--select a repeated name" 0 'name_2,id\nAnn,1\nCy,2\n' '' \
  --csv --rename pets.id=pet --rename pets.pid=id --on id --select name_2,id "$tmp/people.csv" "$tmp/pets.csv"
asked "--select with natjoin's own format" 0 'result(pid int, name text)\n1,'"'"'Ann'"'"'\n' '' \
  -r --on name --select pid,name "$tmp/asked.in" -
asked "--rename: an unknown table" 2 '' "natjoin: --rename 'pet.id=x': no table is named 'pet'; did you mean 'pets'?\n$try\n" \
  --csv --rename pet.id=x "$tmp/people.csv" "$tmp/pets.csv"
asked "--rename: an unknown column" 2 '' "natjoin: --rename 'pets.nmae=x': table 'pets' has no column 'nmae'; did you mean 'name'?\n$try\n" \
  --csv --rename pets.nmae=x "$tmp/people.csv" "$tmp/pets.csv"
asked "--select: an unknown column" 2 '' "natjoin: --select: the result has no column 'pids'; did you mean 'pid'?\n$try\n" \
  --select pids "$tmp/asked.in" "$tmp/asked.out"
expect "--select: an unknown column leaves OUTPUT unmade" [ ! -e "$tmp/asked.out" ]
asked "--rename: no dot" 2 '' "natjoin: invalid --rename 'pets=x': it must be TABLE.COLUMN=NEW, NEW not empty\n$(cat "$tmp/usage")\n" \
  --csv --rename pets=x "$tmp/people.csv"
asked "--on without names" 2 '' "natjoin: option '--on' needs column names (COL[,COL...])\n$(cat "$tmp/usage")\n" \
  --csv "$tmp/people.csv" --on
report cli
