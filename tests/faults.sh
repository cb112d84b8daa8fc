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
threads=${NATJOIN_TEST_THREADS:-4}  # -j N beside -j 1 where a case runs on both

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

# failed NAME INPUT ERROR: exit 1, and standard error is the warnings a whole
# run of INPUT gives (to /dev/null), then the line ERROR.
failed() {
  "$bin" "$2" /dev/null 2>"$tmp/expected" </dev/null
  printf '%s\n' "$3" >>"$tmp/expected"
  if [ "$status" -eq 1 ] && cmp -s "$tmp/stderr" "$tmp/expected"; then
    pass
  else
    fail "$1: status $status (want 1, the warnings, then '$3')"
    diff "$tmp/expected" "$tmp/stderr" | head -5
  fi
}
# gone NAME: no file natjoin was writing is left in $tmp.
gone() { expect "$1: no new file is left" [ -z "$(find "$tmp" -name '.natjoin-*' | head -1)" ]; }
at() { python3 "$here/faults_at.py" "$@"; }

printf "q(t, u)\nt(k int, a text)\n1,'x'\nu(k int, b text)\n1,'y'\n" >"$tmp/in"
cp "$tmp/in" "$tmp/in.orig"
{ cat "$tmp/in"; printf "\nresult(k int, a text, b text)\n1,'x','y'\n"; } >"$tmp/want"
printf "result(k int, a text, b text)\n1,'x','y'\n" >"$tmp/want.r"

# A result of several megabytes (2 million rows of a step that shares no column).
gen in product 1000 >"$tmp/big"
cp "$tmp/big" "$tmp/big.orig"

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
  # A folder that takes no new file, with files in it that natjoin may write:
  # they are written where they are, and put back when writing fails.
  for name in same same_r other; do cp "$tmp/big" "$perm/closed/$name"; done
  chmod 666 "$perm/closed/same" "$perm/closed/same_r" "$perm/closed/other"
  prun "$perm/closed/same" "$perm/closed/same"
  warned "closed folder, output is the input"
  expect "closed folder, output is the input: the result after it" \
    sh -c 'python3 "$1" want product 1000 | cmp -s - "$2"' _ "$here/faults_gen.py" "$perm/closed/same"
  prun -r "$perm/in" "$perm/closed/other"
  outcome "closed folder, another output" 0 ""
  expect "closed folder, another output: cut to the result" cmp -s "$perm/closed/other" "$tmp/want.r"
  cp "$tmp/big" "$perm/closed/same"
  for flags in "" -r; do
    $as_user sh -c 'ulimit -f 64; exec "$@"' _ "$perm/natjoin" $flags "$perm/closed/same" \
      "$perm/closed/same" >/dev/null 2>"$tmp/stderr" </dev/null
    status=$?
    failed "closed folder, output is the input ($flags), too large" "$perm/closed/same" \
      "natjoin: $perm/closed/same: File too large"
    expect "closed folder, output is the input ($flags), too large: put back" \
      cmp -s "$perm/closed/same" "$tmp/big"
  done
  cp "$tmp/big" "$perm/closed/other"
  $as_user sh -c 'ulimit -f 64; exec "$@"' _ "$perm/natjoin" "$perm/closed/same" \
    "$perm/closed/other" >/dev/null 2>"$tmp/stderr" </dev/null
  status=$?
  failed "closed folder, another output, too large" "$perm/closed/same" \
    "natjoin: $perm/closed/other: File too large"
  expect "closed folder, another output, too large: cut to nothing, not left half written" \
    [ ! -s "$perm/closed/other" ]
  # The same files, SIGTERM part way: put back as on a failure.
  python3 "$here/faults_gen.py" want product 1000 >"$tmp/big.want"
  tail -c +"$(($(wc -c <"$tmp/big") + 2))" "$tmp/big.want" >"$tmp/big.want.r"
  for flags in "" -r; do
    want=$tmp/big.want$([ -n "$flags" ] && echo .r)
    cp "$tmp/big" "$perm/closed/same"
    at 3000000 TERM $as_user "$perm/natjoin" $flags "$perm/closed/same" "$perm/closed/same" \
      2>/dev/null </dev/null
    status=$?
    expect "closed folder, output is the input ($flags), SIGTERM: status $status" \
      [ "$status" -eq 143 ] || [ "$status" -eq 0 ]
    expect "closed folder, output is the input ($flags), SIGTERM: the former file or the whole output" \
      sh -c 'cmp -s "$1" "$2" || cmp -s "$1" "$3"' _ "$perm/closed/same" "$tmp/big" "$want"
  done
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
mkdir "$tmp/dir"
while IFS='|' read -r what input output message; do
  [ -n "$what" ] || continue
  case $output in /dev/full) [ -w /dev/full ] || { skip "$what"; continue; } ;; esac
  input=$tmp/$input
  case $output in /*) ;; *) output=$tmp/$output ;; esac
  run "$input" "$output"
  failed "$what" "$input" "natjoin: $output: $message"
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
  failed "standard output on a full device" "$tmp/big" "natjoin: -: No space left on device"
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
# A hard link: OUTPUT, the name given, gets the new file; the file's other
# names keep its former content (here INPUT).
cp "$tmp/in" "$tmp/target2"
ln "$tmp/target2" "$tmp/hardlink"
run "$tmp/hardlink" "$tmp/target2"
outcome "output a hard link to the input" 0 ""
expect "hard link: the output gets the result" cmp -s "$tmp/target2" "$tmp/want"
expect "hard link: the other name keeps the input" cmp -s "$tmp/hardlink" "$tmp/in"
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
  failed "$output, too large to finish" "$tmp/one" "natjoin: $tmp/$output: File too large"
  expect "$output, too large to finish: the input keeps its content" cmp -s "$tmp/one" "$tmp/big.orig"
done
# The same limit as a shell sets it, without the signal ignored: natjoin still
# reports it and keeps the input, also when -r writes the result over it.
for flags in "" "-r" "-j 1" "-r -j 1"; do
  cp "$tmp/big" "$tmp/one"
  sh -c 'ulimit -f 64; exec "$@"' _ "$bin" $flags "$tmp/one" "$tmp/one" \
    >/dev/null 2>"$tmp/stderr" </dev/null
  status=$?
  failed "output is the input ($flags), too large to finish" "$tmp/one" \
    "natjoin: $tmp/one: File too large"
  expect "output is the input ($flags), too large to finish: the input keeps its content" \
    cmp -s "$tmp/one" "$tmp/big.orig"
done

# --- Warnings survive a failed write: each kind the join gathers (a row of
# the first table and one of a later table with the wrong number of cells, a
# step that shares no column) is said before the error, on one thread and on
# eight (150 KB of first table, so that it is cut into chunks).
{
  printf 'q(t, u)\nt(a int, b int)\n'
  seq 20000 | awk '{ print $1 ",1" } NR == 9000 { print "7,8,9" }'
  printf 'u(c int)\n1\n2,3\n'
  # Enough rows that the output (some 20 MB) cannot be written whole between
  # two looks of the signal's sender, however loaded the machine.
  seq 3 60
} >"$tmp/warns"
for n in 1 8; do
  if [ -w /dev/full ]; then
    run -j "$n" "$tmp/warns" /dev/full
    failed "warnings, then a full device, -j $n" "$tmp/warns" "natjoin: /dev/full: No space left on device"
  fi
  sh -c 'ulimit -f 64; exec "$@"' _ "$bin" -j "$n" "$tmp/warns" "$tmp/warns.out" \
    >/dev/null 2>"$tmp/stderr" </dev/null
  status=$?
  failed "warnings, then the file size limit, -j $n" "$tmp/warns" \
    "natjoin: $tmp/warns.out: File too large"
  expect "warnings, then the file size limit, -j $n: no output" [ ! -e "$tmp/warns.out" ]
  # A polite signal part way: the warnings, then the end by that signal.
  at 60000 TERM "$bin" -j "$n" "$tmp/warns" "$tmp/warns.out" 2>"$tmp/stderr" </dev/null
  status=$?
  "$bin" "$tmp/warns" /dev/null 2>"$tmp/expected" </dev/null
  expect "warnings, then SIGTERM, -j $n: ended by the signal" [ "$status" -eq 143 ]
  expect "warnings, then SIGTERM, -j $n: the warnings" cmp -s "$tmp/stderr" "$tmp/expected"
  expect "warnings, then SIGTERM, -j $n: no output" [ ! -e "$tmp/warns.out" ]
done
gone "warnings on a failed write"

# --- One polite signal ends natjoin whatever its threads wait for: here the
# writer is blocked on a pipe whose reader has stopped reading, and the others
# wait for the writer.
for n in 1 4; do
  python3 - "$bin" "$n" "$tmp/big" "$tmp/stalled" <<'PY'
import os, signal, subprocess, sys, time
natjoin, n, big, fifo = sys.argv[1:]
os.mkfifo(fifo)
p = subprocess.Popen([natjoin, "-q", "-j", n, big, fifo])
reader = os.open(fifo, os.O_RDONLY)  # opened, never read
time.sleep(0.5)
p.send_signal(signal.SIGTERM)
try:
    status = p.wait(timeout=30)  # a guard only: natjoin ends at once
except subprocess.TimeoutExpired:
    p.kill()
    status = "no end"
os.close(reader)
os.unlink(fifo)
sys.exit(0 if status == -signal.SIGTERM else 1)
PY
  expect "a stalled reader, -j $n: one SIGTERM ends natjoin by that signal" [ $? -eq 0 ]
done
gone "a signal while the writer is blocked"

# --- Killed at any moment: OUTPUT is its former bytes or the whole output,
# never a part or a mix, and SIGTERM and SIGINT leave no new file behind and
# end natjoin by themselves. Points by bytes in the output: at once, early,
# late, at the very end (the output is 37.5 MB).
# Each setup: the flags, INPUT, OUTPUT (in $k), the file that OUTPUT was.
gen in product 1500 >"$tmp/kin"
gen want product 1500 >"$tmp/kwant"
tail -c +"$(($(wc -c <"$tmp/kin") + 2))" "$tmp/kwant" >"$tmp/kwant.r"
{ tr 0-9 a-j <"$tmp/kwant"; head -c 3000000 "$tmp/kwant"; } >"$tmp/klarger"  # no part of the output
k=$tmp/k
for setup in new larger same same_r symlink hardlink; do
  for sig in KILL TERM INT; do
    landed=0
    for point in 0 3000000 30000000 37000000; do
      rm -rf "$k" && mkdir "$k"
      flags= input=$tmp/kin output=$k/out file=$k/out former= want=$tmp/kwant
      case $setup in
        larger) cp "$tmp/klarger" "$k/out"; former=$tmp/klarger ;;
        same) cp "$tmp/kin" "$k/out"; input=$k/out former=$tmp/kin ;;
        same_r) cp "$tmp/kin" "$k/out"; input=$k/out former=$tmp/kin flags=-r want=$tmp/kwant.r ;;
        symlink) cp "$tmp/klarger" "$k/target"; ln -s target "$k/out"; file=$k/target former=$tmp/klarger ;;
        hardlink) cp "$tmp/kin" "$k/out"; ln "$k/out" "$k/other"; input=$k/other former=$tmp/kin ;;
      esac
      at "$point" "$sig" "$bin" $flags "$input" "$output" 2>"$tmp/stderr" </dev/null
      status=$?
      label="$setup, SIG$sig after $point bytes"
      if [ -z "$former" ]; then
        expect "$label: no output or the whole" sh -c '[ ! -e "$1" ] || cmp -s "$1" "$2"' _ "$file" "$want"
      else
        expect "$label: the former file or the whole output" \
          sh -c 'cmp -s "$1" "$2" || cmp -s "$1" "$3"' _ "$file" "$former" "$want"
      fi
      case $status in
        0) ;;
        137 | 143 | 130) landed=$((landed + 1)) ;;
        *) fail "$label: status $status" ;;
      esac
      [ "$setup" = symlink ] && expect "$label: the link stays" [ -L "$k/out" ]
      [ "$setup" = hardlink ] && expect "$label: the other name keeps its bytes" cmp -s "$k/other" "$tmp/kin"
      [ "$sig" = KILL ] || gone "$label"
    done
    expect "$setup, SIG$sig: killed before the end at least once" [ "$landed" -gt 0 ]
  done
done
rm -rf "$k"

# --- A large former OUTPUT (16 MiB or more) is freed by a child of natjoin
# once natjoin has exited: the output is whole, no name is left, and no
# process holds the former file for long after the run.
mkdir "$k" && cp "$tmp/klarger" "$k/out"
run -q "$tmp/kin" "$k/out"
outcome "over a large OUTPUT" 0 ""
expect "over a large OUTPUT: the whole output" cmp -s "$k/out" "$tmp/kwant"
gone "over a large OUTPUT"
held() { ls -l /proc/[0-9]*/fd 2>/dev/null | grep -q -- "$k/.* (deleted)"; }
tries=0
while held && [ "$tries" -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
expect "over a large OUTPUT: the former file freed within 10 s" [ "$tries" -lt 100 ]
rm -rf "$k"

# --- An input that shrinks while natjoin reads it: said once, exit 1, and
# OUTPUT as before. Cut inside its last page (the bytes past the end read as
# zeros) and by two pages (reading them raises SIGBUS), on one thread and on
# several. The first table ends the file, so that its rows stream over the cut.
{ printf 'q(t, u)\nu(b int)\n1\n2\n3\nt(a int)\n'; seq 1000000; } >"$tmp/shrink.orig"
# The same 6.9 MB as INPUT and OUTPUT of -r under a file size limit below its
# size (3.5 MB): the new file stops at the limit, the input stays whole.
cp "$tmp/shrink.orig" "$tmp/x"
sh -c 'ulimit -f 7000; exec "$@"' _ "$bin" -r "$tmp/x" "$tmp/x" >/dev/null 2>"$tmp/stderr" </dev/null
status=$?
failed "-r X X, X above the file size limit" "$tmp/x" "natjoin: $tmp/x: File too large"
expect "-r X X, X above the file size limit: X keeps its content" cmp -s "$tmp/x" "$tmp/shrink.orig"
for by in 3 8192; do
  for n in 1 "$threads"; do
    cp "$tmp/shrink.orig" "$tmp/shrink"
    # SIGBUS ends natjoin with _exit(), its threads unjoined: no leak to report.
    TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}report_thread_leaks=0" at 2000000 "cut:$tmp/shrink:$by" "$bin" -j "$n" "$tmp/shrink" "$tmp/shrink.out" \
      2>"$tmp/stderr" </dev/null
    status=$?
    # Cut by 3 bytes, the input reads to its end and the join starts: the step
    # that pairs every row is said before it, while the bytes were there. Cut
    # by two pages, the lost pages may be met before that warning is said or
    # after (the cut comes while the input is copied): either is sound.
    warning="natjoin: $tmp/shrink:1: warning: table 't' (1000000 rows) and table 'u' (3 rows) share no column: every pair of rows matches (1000000 x 3 = 3000000 rows)
"
    said=
    if [ "$by" -eq 3 ] || head -1 "$tmp/stderr" | grep -q "warning: table 't'"; then
      said=$warning
    fi
    outcome "input cut by $by bytes, -j $n" 1 "${said}natjoin: $tmp/shrink: file shrank while natjoin read it"
    expect "input cut by $by bytes, -j $n: no output" [ ! -e "$tmp/shrink.out" ]
  done
done
gone "a shrinking input"

# --- A large first table file, mapped as it streams, that shrinks while it is
# joined: the same end, the file named. Cut inside its last page (the zeros
# read there are found at its end) and by two pages (SIGBUS). A build without
# madvise(MADV_DONTNEED) reads such a file in blocks instead, and reads what
# is left of it.
{ echo a; seq 7000000; } >"$tmp/shrink.csv.orig"
cuts="3 8192"
if ! "$bin" --version | sed -n 2p | grep -q 'MADV_DONTNEED'; then
  skip "a shrinking table file: the build reads it in blocks"
  cuts=
fi
for by in $cuts; do
  for n in 1 "$threads"; do
    cp "$tmp/shrink.csv.orig" "$tmp/shrink.csv"
    TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}report_thread_leaks=0" at 2000000 "cut:$tmp/shrink.csv:$by" "$bin" -j "$n" --csv "$tmp/shrink.csv" -o "$tmp/shrink.out" \
      2>"$tmp/stderr" </dev/null
    status=$?
    outcome "table file cut by $by bytes, -j $n" 1 "natjoin: $tmp/shrink.csv: file shrank while natjoin read it"
    expect "table file cut by $by bytes, -j $n: no output" [ ! -e "$tmp/shrink.out" ]
  done
done
rm -f "$tmp/shrink.csv" "$tmp/shrink.csv.orig"
gone "a shrinking table file"

# --- Two runs on one OUTPUT at once: it ends as one of the two outputs, whole.
gen in product 1400 >"$tmp/two.a"
gen want product 1400 >"$tmp/two.a.want"
for round in 1 2 3; do
  "$bin" "$tmp/kin" "$tmp/two" 2>/dev/null </dev/null &
  first=$!
  "$bin" "$tmp/two.a" "$tmp/two" 2>/dev/null </dev/null
  second=$?
  wait "$first"
  expect "two runs on one output ($round): both succeed" [ $? -eq 0 ] && [ "$second" -eq 0 ]
  expect "two runs on one output ($round): one of the two, whole" \
    sh -c 'cmp -s "$1" "$2" || cmp -s "$1" "$3"' _ "$tmp/two" "$tmp/kwant" "$tmp/two.a.want"
done
gone "two runs"

# --- /dev/stdout and the like are written as given, whatever they lead to.
"$bin" "$tmp/in" /dev/stdout 2>"$tmp/stderr" </dev/null | cmp -s - "$tmp/want"
expect "/dev/stdout on a pipe" [ $? -eq 0 ] && [ ! -s "$tmp/stderr" ]
echo keep >"$tmp/log"
inode=$(stat -c %i "$tmp/log")
"$bin" "$tmp/in" /dev/stdout >"$tmp/log" 2>"$tmp/stderr" </dev/null
expect "/dev/stdout on a file: written through the descriptor" cmp -s "$tmp/log" "$tmp/want"
expect "/dev/stdout on a file: the file is not replaced" [ "$(stat -c %i "$tmp/log")" = "$inode" ]
dangling=$tmp/dangling
ln -s made "$dangling"
run "$tmp/in" "$dangling"
expect "a dangling symbolic link: its target is made" cmp -s "$tmp/made" "$tmp/want"
expect "a dangling symbolic link stays a link" [ -L "$dangling" ]

# --- A new file in the place of an existing OUTPUT keeps its mode (and its
# owner, which only root can give); a new OUTPUT gets 0666 less the umask.
cp "$tmp/in" "$tmp/moded"
chmod 640 "$tmp/moded"
[ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 && chown nobody "$tmp/moded"
owner=$(stat -c %u "$tmp/moded")
run "$tmp/in" "$tmp/moded"
expect "an existing output keeps its mode" [ "$(stat -c %a "$tmp/moded")" = 640 ]
expect "an existing output keeps its owner" [ "$(stat -c %u "$tmp/moded")" = "$owner" ]
expect "an existing output gets the output" cmp -s "$tmp/moded" "$tmp/want"
rm -f "$tmp/fresh"
(umask 027 && "$bin" "$tmp/in" "$tmp/fresh")
expect "a new output's mode follows the umask" [ "$(stat -c %a "$tmp/fresh")" = 640 ]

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
# Memory exhausted part way (an address space limit that the input and the
# first index fit in, the second index not): the warnings, then the error.
# The limit is the first of a few that ends so; none on an odd system skips it.
if [ "$sanitized" != 0 ]; then
  skip "warnings, then memory exhausted: natjoin is built with a sanitizer"
else
  {
    printf 'q(t, u, v)\nt(a int, b int)\n1,2,3\n5,5\n'
    seq 2000000 | awk '{ print $1 "," $1 }'
    printf 'u(a int, x int)\n'
    seq 2000000 | awk '{ print $1 "," $1 }'
    printf '2,3,4\nv(z int)\n1\n'
  } >"$tmp/memory"
  cat >"$tmp/expected" <<EOF_WARNINGS
natjoin: $tmp/memory:1: warning: the result so far and table 'v' (1 row) share no column: every pair of rows matches (1 row for each row so far)
natjoin: $tmp/memory:3: warning: a row of table 't' has 3 cells for its 2 columns
natjoin: $tmp/memory:4000006: warning: a row of table 'u' has 3 cells for its 2 columns
natjoin: $tmp/memory: memory exhausted
EOF_WARNINGS
  for n in 1 8; do
    ended=
    for limit in 120000 160000 100000 200000; do
      sh -c 'ulimit -v "$1"; shift; exec "$@"' _ "$limit" "$bin" -j "$n" "$tmp/memory" "$tmp/memory.out" \
        >/dev/null 2>"$tmp/stderr" </dev/null
      status=$?
      if [ "$status" -eq 1 ] && [ "$(tail -n 1 "$tmp/stderr")" = "natjoin: $tmp/memory: memory exhausted" ]; then
        ended=$limit
        break
      fi
    done
    if [ -z "$ended" ]; then
      skip "warnings, then memory exhausted, -j $n: no limit tried ends the run so"
      continue
    fi
    expect "warnings, then memory exhausted, -j $n (ulimit -v $ended)" cmp -s "$tmp/stderr" "$tmp/expected"
    expect "warnings, then memory exhausted, -j $n: no output" [ ! -e "$tmp/memory.out" ]
  done
  rm -f "$tmp/memory"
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

# A CSV header of a million columns: the names are held once, as views and a
# few words each, within the same bound as the rows (the file is the input).
python3 -c '
import sys
names = ",".join("c%d" % i for i in range(1000000))
row = ",".join(str(i % 10) for i in range(1000000))
sys.stdout.write(names + "\n" + row + "\n" + row + "\n")' >"$tmp/wide.csv"
size=$(wc -c <"$tmp/wide.csv")
for n in 1 "$threads"; do
  label="a CSV header of a million columns, -j $n"
  if [ -n "$measure" ]; then
    timeout "$limit" /usr/bin/time -v -o "$tmp/time" "$bin" -j "$n" --csv "$tmp/wide.csv" -o "$tmp/out" \
      2>"$tmp/stderr" </dev/null
  else
    timeout "$limit" "$bin" -j "$n" --csv "$tmp/wide.csv" -o "$tmp/out" 2>"$tmp/stderr" </dev/null
  fi
  status=$?
  outcome "$label" 0 ""
  expect "$label: the output is the table" cmp -s "$tmp/out" "$tmp/wide.csv"
  if [ -n "$measure" ]; then
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$tmp/time")
    bound=$(((64 * 1048576 + 8 * size + 16 * 1048576 * n) / 1024))
    echo "$label: peak RSS $rss kB (bound $bound kB)"
    expect "$label: peak RSS $rss kB within $bound kB" [ "${rss:-999999999}" -le "$bound" ]
  fi
done
rm -f "$tmp/wide.csv" "$tmp/out"

# A first table that streams (from a pipe, at any size): its peak does not
# grow with it. 80 MB and ten times that: the peaks within 6 MiB of each
# other, and within the bound of the other tables' size. The rows all
# match, each once, and the output is counted as it goes.
python3 -c '
print("cid,cname")
for i in range(1000): print("%d,name %d" % (i, i))' >"$tmp/small.csv"
small=$(wc -c <"$tmp/small.csv")
stream_rows() {
  python3 -c '
import sys
chunk = "".join("%d,%d,\"note %d, and text\"\n" % (i, i % 1000, i % 97) for i in range(32768)).encode()
out = sys.stdout.buffer
out.write(b"oid,cid,note\n")
for _ in range(int(sys.argv[1])): out.write(chunk)' "$1"
}
# Without the peaks measured (under a sanitizer), shorter tables still stream.
lengths="80 800"
[ -n "$measure" ] || lengths="4 40"
for n in 1 "$threads"; do
  peaks=
  for blocks in $lengths; do
    label="a first table of $blocks x 32768 rows streamed from a pipe, -j $n"
    if [ -n "$measure" ]; then
      stream_rows "$blocks" | timeout "$limit" /usr/bin/time -v -o "$tmp/time" "$bin" -j "$n" \
        --csv - "$tmp/small.csv" 2>"$tmp/stderr" | wc -l >"$tmp/lines"
    else
      stream_rows "$blocks" | timeout "$limit" "$bin" -j "$n" --csv - "$tmp/small.csv" \
        2>"$tmp/stderr" | wc -l >"$tmp/lines"
    fi
    expect "$label: every row joined once" [ "$(cat "$tmp/lines")" -eq $((blocks * 32768 + 1)) ]
    expect "$label: nothing said" [ ! -s "$tmp/stderr" ]
    if [ -n "$measure" ]; then
      rss=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$tmp/time")
      bound=$(((64 * 1048576 + 8 * small + 16 * 1048576 * n) / 1024))
      echo "$label: peak RSS $rss kB (bound $bound kB)"
      expect "$label: peak RSS $rss kB within $bound kB" [ "${rss:-999999999}" -le "$bound" ]
      peaks="$peaks ${rss:-999999999}"
    fi
  done
  if [ -n "$measure" ]; then
    set -- $peaks
    expect "a streamed first table ten times as long, -j $n: peak $2 kB within 6 MiB of $1 kB" \
      [ "$2" -le $(($1 + 6144)) ]
  fi
done
rm -f "$tmp/small.csv" "$tmp/lines"

# The same for natjoin's own INPUT: a regular file is mapped, and a large one
# gives back the pages it has read, so that its first table's length counts
# no more than a streamed one's. The first table comes first, so the cut into
# tables reads it too; the output, a copy of INPUT and the result, goes to a pipe.
native_input() {
  python3 -c '
import sys
chunk = "".join("%d,%d,\x27note %d, and text\x27\n" % (i, i % 1000, i % 97) for i in range(32768)).encode()
with open(sys.argv[2], "wb") as out:
    out.write(b"q(t, u)\nt(oid int, cid int, note varchar(40))\n")
    for _ in range(int(sys.argv[1])): out.write(chunk)
    out.write(b"u(cid int, cname varchar(20))\n")
    out.write("".join("%d,\x27name %d\x27\n" % (i, i) for i in range(1000)).encode())' "$1" "$2"
}
# A build without madvise(MADV_DONTNEED) keeps the pages: shorter tables, only checked.
gives_back=
native_lengths="4 40"
if "$bin" --version | sed -n 2p | grep -q 'MADV_DONTNEED'; then
  gives_back=1
  native_lengths=$lengths
else
  skip "a natjoin INPUT's peaks: this build does not give back what it has read"
fi
# A pipe, and a compressed file, are gathered into a file of no name in
# TMPDIR once they are long, and mapped from there: the same peaks.
TMPDIR=$tmp
export TMPDIR
native_run() {  # SOURCE THREADS: the run's output lines counted into $tmp/lines
  case $1 in
    file) set -- "$tmp/native.in" "$2" ;;
    pipe) set -- - "$2" ;;
    gzip) set -- "$tmp/native.in.gz" "$2" ;;
  esac
  # Standard input is a pipe: a regular file there would be mapped.
  if [ -n "$measure" ]; then
    cat "$tmp/native.in" | timeout "$limit" /usr/bin/time -v -o "$tmp/time" "$bin" -j "$2" "$1" - \
      2>"$tmp/stderr" | wc -l >"$tmp/lines"
  else
    cat "$tmp/native.in" | timeout "$limit" "$bin" -j "$2" "$1" - 2>"$tmp/stderr" |
      wc -l >"$tmp/lines"
  fi
}
for blocks in $native_lengths; do
  native_input "$blocks" "$tmp/native.in"
  gzip -1 -c "$tmp/native.in" >"$tmp/native.in.gz"
  for n in 1 "$threads"; do
    for source in file pipe gzip; do
      label="a natjoin INPUT ($source) whose first table has $blocks x 32768 rows, -j $n"
      native_run "$source" "$n"
      expect "$label: the input copied, every row joined once" \
        [ "$(cat "$tmp/lines")" -eq $((2 * blocks * 32768 + 1005)) ]
      expect "$label: nothing said" [ ! -s "$tmp/stderr" ]
      if [ -n "$measure" ]; then
        rss=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$tmp/time")
        echo "$label: peak RSS $rss kB"
        eval "peaks_${source}_$n=\"\${peaks_${source}_$n:-} ${rss:-999999999}\""
      fi
    done
  done
  rm -f "$tmp/native.in" "$tmp/native.in.gz"
done
expect "nothing left in TMPDIR" [ -z "$(find "$tmp" -name '.natjoin-*' -print)" ]
if [ -n "$measure" ] && [ -n "$gives_back" ]; then
  for n in 1 "$threads"; do
    for source in file pipe gzip; do
      eval "set -- \$peaks_${source}_$n"
      expect "a natjoin INPUT ($source) whose first table is ten times as long, -j $n: peak $2 kB within 6 MiB of $1 kB" \
        [ "$2" -le $(($1 + 6144)) ]
    done
  done
fi
# Where no file can be made in TMPDIR, a long pipe or compressed INPUT is
# held in memory: the output of the file itself, byte for byte.
native_input 20 "$tmp/native.in"
"$bin" "$tmp/native.in" "$tmp/file.out" 2>"$tmp/stderr"
cat "$tmp/native.in" | TMPDIR=$tmp/none "$bin" - "$tmp/pipe.out" 2>>"$tmp/stderr"
expect "a long pipe with no TMPDIR to write: the file's output" cmp -s "$tmp/file.out" "$tmp/pipe.out"
gzip -1 -c "$tmp/native.in" | TMPDIR=$tmp/none "$bin" - "$tmp/pipe.out" 2>>"$tmp/stderr"
expect "a long gzip pipe with no TMPDIR to write: the file's output" \
  cmp -s "$tmp/file.out" "$tmp/pipe.out"
gzip -1 -c "$tmp/native.in" | "$bin" - "$tmp/pipe.out" 2>>"$tmp/stderr"
expect "a long gzip pipe: the file's output" cmp -s "$tmp/file.out" "$tmp/pipe.out"
# A file in TMPDIR that cannot be written whole (a size limit of 8 MiB, the
# signal ignored: write(2) fails): its bytes read back, the rest in memory.
# The output goes to a pipe, which the limit does not bound.
cat "$tmp/native.in" | (trap '' XFSZ; ulimit -f 16384; exec "$bin" - -) 2>>"$tmp/stderr" |
  cat >"$tmp/pipe.out"
expect "a long pipe whose TMPDIR file fills up: the file's output" \
  cmp -s "$tmp/file.out" "$tmp/pipe.out"
expect "long pipes: nothing said" [ ! -s "$tmp/stderr" ]
rm -f "$tmp/native.in" "$tmp/file.out" "$tmp/pipe.out"
unset TMPDIR
rm -f "$tmp/lines"

echo "faults: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
