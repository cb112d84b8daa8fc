#!/bin/sh
# natjoin --version: the version, then the features line, which names the
# threads and each system path exactly when configuring found it (the
# definitions given here), and on the portable build none of them.
# usage: version.sh NATJOIN VERSION [DEFINITION]...
bin=$1
version=$2
shift 2
. "$(dirname "$0")/check.sh"

"$bin" --version >"$tmp/version" 2>"$tmp/stderr"
expect "--version exits 0" [ $? -eq 0 ]
expect "--version writes no error" [ ! -s "$tmp/stderr" ]
expect "--version: two lines" [ "$(wc -l <"$tmp/version")" -eq 2 ]
expect "--version: natjoin $version" [ "$(sed -n 1p "$tmp/version")" = "natjoin $version" ]
features=$(sed -n 2p "$tmp/version")
expect "--version: the features, threads first ($features)" \
  sh -c 'case $1 in "features: threads"|"features: threads, "*) ;; *) exit 1 ;; esac' _ "$features"

# names DEFINITION FEATURE: the line names FEATURE exactly when DEFINITION was given.
names() {
  given=false
  for d in $definitions; do [ "$d" = "$1" ] && given=true; done
  case "$features, " in *" $2, "*) shown=true ;; *) shown=false ;; esac
  expect "--version names '$2' exactly when built with it ($given)" [ "$given" = "$shown" ]
}
definitions="$*"
names NATJOIN_HAVE_COPY_FILE_RANGE copy_file_range
names NATJOIN_HAVE_SCHED_GETAFFINITY sched_getaffinity
names NATJOIN_HAVE_MAP_POPULATE MAP_POPULATE
names NATJOIN_HAVE_MADV_DONTNEED MADV_DONTNEED
names NATJOIN_HAVE_O_TMPFILE O_TMPFILE
names NATJOIN_HAVE_RENAME_EXCHANGE RENAME_EXCHANGE
names NATJOIN_PORTABLE "portable (POSIX calls only)"
# The compiler's, not the configuration's: every x86-64 has SSE2.
case "$(uname -m)" in
  x86_64) expect "--version names SSE2 on x86-64" sh -c 'case "$1, " in *" SSE2, "*) ;; *) exit 1 ;; esac' _ "$features" ;;
esac
case " $definitions " in
  *" NATJOIN_PORTABLE "*)
    # Compressed tables and SSE2 are no Linux path: they build anywhere.
    linux=$(printf '%s' "$features" | sed 's/, SSE2//; s/, gzip//; s/, zstd//; s/, bzip2//; s/, xz//')
    expect "the portable build names no Linux path" \
      [ "$linux" = "features: threads, portable (POSIX calls only)" ] ;;
esac
report version
