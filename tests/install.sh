#!/bin/sh
# cmake --install into a scratch prefix and the Debian package unpacked into a
# scratch root: each must hold the binary, the gzipped manual page and the
# examples, and the installed binary must write each examples/NAME.out.
# usage: install.sh CMAKE CPACK BUILD_DIR EXAMPLES_DIR VERSION
cmake=$1
cpack=$2
build=$3
examples=$4
version=$5
. "$(dirname "$0")/check.sh"

# runs_examples WHAT BIN: BIN writes NAME.out for every examples/NAME.in.
runs_examples() {
  for in in "$examples"/*.in; do
    "$2" "$in" "$tmp/out" 2>"$tmp/err"
    expect "$1 runs on $(basename "$in")" [ $? -eq 0 ] && [ ! -s "$tmp/err" ]
    expect "$1 writes $(basename "${in%.in}").out" cmp -s "$tmp/out" "${in%.in}.out"
  done
}

# man_renders WHAT PAGE: the page (gzipped or not) renders with no warning.
man_renders() {
  if command -v man >/dev/null 2>&1; then
    MANWIDTH=80 man --warnings -l "$2" >"$tmp/text" 2>"$tmp/err"
  elif command -v groff >/dev/null 2>&1; then
    gzip -dcf "$2" | groff -man -ww -Tutf8 >"$tmp/text" 2>"$tmp/err"
  else
    echo "neither man nor groff is installed: $1 page not rendered"
    return
  fi
  expect "$1 page renders with no warning" [ ! -s "$tmp/err" ]
  cat "$tmp/err"
  expect "$1 page is natjoin's" grep -q "natjoin - natural join" "$tmp/text"
}

# holds WHAT ROOT: the tree ROOT holds the installed files.
holds() {
  expect "$1 holds bin/natjoin" [ -x "$2/bin/natjoin" ]
  page=$2/share/man/man1/natjoin.1.gz
  [ -e "$page" ] || page=$2/share/man/man1/natjoin.1
  expect "$1 holds the manual page" [ -f "$page" ]
  for in in "$examples"/*.in; do
    ex=$(basename "${in%.in}")
    expect "$1 holds the example $ex.in" cmp -s "$in" "$2/share/doc/natjoin/examples/$ex.in"
    expect "$1 holds the example $ex.out" \
      cmp -s "${in%.in}.out" "$2/share/doc/natjoin/examples/$ex.out"
  done
  runs_examples "$1" "$2/bin/natjoin"
  man_renders "$1" "$page"
}

# cmake --install
if "$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/log" 2>&1; then
  passed=$((passed + 1))
  holds "cmake --install" "$tmp/prefix"
else
  failed=$((failed + 1))
  echo "FAIL: cmake --install"
  cat "$tmp/log"
fi

# cpack -G DEB
if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "dpkg-deb is not installed: the Debian package is not checked"
elif "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/pkg" >"$tmp/log" 2>&1; then
  passed=$((passed + 1))
  set -- "$tmp"/pkg/natjoin_*.deb
  deb=$1
  expect "one package, named natjoin_VERSION_ARCH.deb" [ $# -eq 1 ] && [ -f "$deb" ]
  case $deb in *"_${version}_"*) ok=true ;; *) ok=false ;; esac
  expect "the package name carries $version" $ok
  dpkg-deb -f "$deb" Package Version Section Maintainer Depends Description >"$tmp/fields"
  expect "Package: natjoin" grep -qx "Package: natjoin" "$tmp/fields"
  expect "Version: $version" grep -qx "Version: $version" "$tmp/fields"
  expect "Section: utils" grep -qx "Section: utils" "$tmp/fields"
  expect "a Maintainer with an address" grep -q "^Maintainer: .*<.*@.*>" "$tmp/fields"
  expect "Depends names libc6" grep -q "^Depends: .*libc6" "$tmp/fields"
  expect "Depends names libstdc++" grep -q "^Depends: .*libstdc++" "$tmp/fields"
  expect "a Description" grep -q "^Description: ." "$tmp/fields"
  dpkg-deb -c "$deb" >"$tmp/contents"
  for path in ./usr/bin/natjoin ./usr/share/man/man1/natjoin.1.gz; do
    expect "the package holds $path" grep -q " $path\$" "$tmp/contents"
  done
  expect "the package's files belong to root" \
    sh -c '! grep -qv "^[-dl][-rwxs]* root/root " "$1"' sh "$tmp/contents"
  dpkg-deb -x "$deb" "$tmp/root"
  holds "the package" "$tmp/root/usr"
else
  failed=$((failed + 1))
  echo "FAIL: cpack -G DEB"
  cat "$tmp/log"
fi

report install
