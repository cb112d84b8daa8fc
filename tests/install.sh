#!/bin/sh
# cmake --install into a scratch prefix and the Debian package unpacked into a
# scratch root: each must hold the binary, the gzipped manual page, the examples
# (examples/*.in, *.out and *.csv) and the licence (LICENSE, or in the package
# Debian's copyright file), and the installed binary must write each
# examples/NAME.out and join the installed CSV tables into their result. Both
# hold the shell completions, the package's where the system's shells look for
# them.
# usage: install.sh CMAKE CPACK BUILD_DIR EXAMPLES_DIR VERSION LICENSE COMPLETIONS_DIR
cmake=$1
cpack=$2
build=$3
examples=$4
version=$5
license=$6
completions=$7
. "$(dirname "$0")/check.sh"

# runs_examples WHAT BIN: BIN writes NAME.out for every examples/NAME.in.
runs_examples() {
  for in in "$examples"/*.in; do
    "$2" "$in" "$tmp/out" 2>"$tmp/err"
    expect "$1 runs on $(basename "$in")" [ $? -eq 0 ] && [ ! -s "$tmp/err" ]
    expect "$1 writes $(basename "${in%.in}").out" cmp -s "$tmp/out" "${in%.in}.out"
  done
}

# runs_csv_example WHAT ROOT: ROOT's natjoin joins ROOT's CSV examples into the
# result installed beside them.
runs_csv_example() {
  ex=$2/share/doc/natjoin/examples
  "$2/bin/natjoin" --csv "$ex/customers.csv" "$ex/orders.csv" "$ex/products.csv" \
    >"$tmp/out" 2>"$tmp/err"
  expect "$1 joins the CSV example" [ $? -eq 0 ] && [ ! -s "$tmp/err" ]
  expect "$1 writes customers_orders_products.csv" \
    cmp -s "$tmp/out" "$ex/customers_orders_products.csv"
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
  for csv in "$examples"/*.csv; do
    expect "$1 holds the example $(basename "$csv")" \
      cmp -s "$csv" "$2/share/doc/natjoin/examples/$(basename "$csv")"
  done
  runs_examples "$1" "$2/bin/natjoin"
  runs_csv_example "$1" "$2"
  man_renders "$1" "$page"
}

# completes WHAT ROOT ZSH_DIR: ROOT holds the three completions, the zsh one in
# share/zsh/ZSH_DIR.
completes() {
  expect "$1 holds the bash completion" \
    cmp -s "$completions/natjoin.bash" "$2/share/bash-completion/completions/natjoin"
  expect "$1 holds the zsh completion in $3" cmp -s "$completions/_natjoin" "$2/share/zsh/$3/_natjoin"
  expect "$1 holds the fish completion" \
    cmp -s "$completions/natjoin.fish" "$2/share/fish/vendor_completions.d/natjoin.fish"
}

# debian_copyright FILE: FILE is LICENSE in Debian's machine-readable format:
# the format's header, one paragraph for all files with LICENSE's holder, and
# the licence's text (after its copyright line), each line indented by one space,
# a blank line written as " .".
debian_copyright() {
  expect "copyright: the format line" \
    [ "$(head -n 1 "$1")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]
  expect "copyright: Upstream-Name" grep -qx "Upstream-Name: natjoin" "$1"
  expect "copyright: one paragraph for all files" grep -qx "Files: \*" "$1"
  holder=$(sed -n 's/^Copyright (c) //p' "$license")
  expect "copyright: LICENSE's holder ($holder)" grep -qx "Copyright: $holder" "$1"
  expect "copyright: the licence is named" grep -qx "License: Expat" "$1"
  sed '1,/^Copyright (c) /d' "$license" | sed '1{/^$/d}' >"$tmp/terms"
  sed '1,/^License: Expat$/d' "$1" | sed 's/^ \.$//; s/^ //' >"$tmp/terms.got"
  expect "copyright: the licence's text is LICENSE's" cmp -s "$tmp/terms" "$tmp/terms.got"
  expect "copyright: every line of the text is indented, none blank" \
    sh -c '! sed "1,/^License: /d" "$1" | grep -qv "^ "' _ "$1"
}

# cmake --install
if "$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/log" 2>&1; then
  passed=$((passed + 1))
  holds "cmake --install" "$tmp/prefix"
  expect "cmake --install holds the licence" cmp -s "$license" "$tmp/prefix/share/doc/natjoin/LICENSE"
  completes "cmake --install" "$tmp/prefix" site-functions
  # man finds the page under a prefix off the manual path: by PATH, or by MANPATH.
  if command -v man >/dev/null 2>&1; then
    want=$tmp/prefix/share/man/man1/natjoin.1.gz
    got=$(env -u MANPATH PATH="$tmp/prefix/bin:$PATH" man -w natjoin 2>/dev/null)
    expect "man finds the page with the prefix's bin on PATH" [ "$got" = "$want" ]
    got=$(MANPATH="$tmp/prefix/share/man:" man -w natjoin 2>/dev/null)
    expect "man finds the page by MANPATH" [ "$got" = "$want" ]
    got=$(MANPATH="$tmp/prefix/share/man:" manpath 2>/dev/null)
    expect "that MANPATH keeps the system's pages ($got)" \
      [ "${got#"$tmp/prefix/share/man:"}" != "$got" ] && [ -n "${got#"$tmp/prefix/share/man:"}" ]
  fi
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
  for path in ./usr/bin/natjoin ./usr/share/man/man1/natjoin.1.gz ./usr/share/doc/natjoin/copyright \
    ./usr/share/bash-completion/completions/natjoin ./usr/share/zsh/vendor-completions/_natjoin \
    ./usr/share/fish/vendor_completions.d/natjoin.fish; do
    expect "the package holds $path" grep -q " $path\$" "$tmp/contents"
  done
  expect "the copyright file is readable by all" \
    grep -q "^-rw-r--r-- .* ./usr/share/doc/natjoin/copyright\$" "$tmp/contents"
  expect "the package holds no second licence" sh -c '! grep -q "/LICENSE\$" "$1"' _ "$tmp/contents"
  expect "the package's files belong to root" \
    sh -c '! grep -qv "^[-dl][-rwxs]* root/root " "$1"' sh "$tmp/contents"
  dpkg-deb -x "$deb" "$tmp/root"
  holds "the package" "$tmp/root/usr"
  completes "the package" "$tmp/root/usr" vendor-completions
  # Each shell installed here looks where the package puts its completion.
  if command -v pkg-config >/dev/null 2>&1 && pkg-config --exists bash-completion; then
    dir=$(pkg-config --variable=completionsdir bash-completion)
    expect "bash-completion looks in $dir" [ "$dir" = /usr/share/bash-completion/completions ]
  fi
  if command -v zsh >/dev/null 2>&1; then
    zsh -fc 'print -l $fpath' >"$tmp/zsh_dirs"
    expect "zsh looks in /usr/share/zsh/vendor-completions" \
      grep -qx /usr/share/zsh/vendor-completions "$tmp/zsh_dirs"
  fi
  if command -v fish >/dev/null 2>&1; then
    HOME=$tmp XDG_CONFIG_HOME=$tmp fish -c 'string join \n $__fish_vendor_completionsdirs' >"$tmp/fish_dirs"
    expect "fish looks in /usr/share/fish/vendor_completions.d" \
      grep -qx /usr/share/fish/vendor_completions.d "$tmp/fish_dirs"
  fi
  debian_copyright "$tmp/root/usr/share/doc/natjoin/copyright"
else
  failed=$((failed + 1))
  echo "FAIL: cpack -G DEB"
  cat "$tmp/log"
fi

report install
