#!/bin/sh
# The manual page: renders with no warning, carries the tool's version, has its
# sections and names the bundled examples and every option --help shows.
# usage: install_manpage.sh NATJOIN MANPAGE
# Exits 77 (skipped) when groff is not installed.
bin=$1
page=$2
command -v groff >/dev/null 2>&1 || { echo "groff is not installed: skipped"; exit 77; }
. "$(dirname "$0")/check.sh"

groff -man -ww -Tutf8 -z "$page" >"$tmp/out" 2>"$tmp/err"
expect "groff renders the page" [ $? -eq 0 ]
expect "groff gives no warning" [ ! -s "$tmp/err" ] && [ ! -s "$tmp/out" ]
cat "$tmp/err"
if command -v man >/dev/null 2>&1; then
  MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -l "$page" >"$tmp/text" 2>"$tmp/err"
  expect "man -l renders the page" [ $? -eq 0 ]
  expect "man -l gives no warning" [ ! -s "$tmp/err" ]
  cat "$tmp/err"
else
  groff -man -Tutf8 -P-cbou "$page" >"$tmp/text" 2>/dev/null
fi

version=$("$bin" --version | sed -n '1s/^natjoin //p')
expect "the page carries the version $version" grep -q "^\.TH NATJOIN 1 .* \"natjoin $version\"" "$page"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" CAVEATS FILES EXAMPLES "SEE ALSO"; do
  expect "section $section" grep -qx "$section" "$tmp/text"
done
for example in star.in many_to_many.in quoting.in; do
  expect "names $example" grep -q "$example" "$tmp/text"
done
"$bin" --help >"$tmp/help"
for option in -h --help --version; do
  expect "--help shows $option" grep -q -- "$option" "$tmp/help"
  expect "the page shows $option" grep -q -- "$option" "$tmp/text"
done
expect "--help fits 80 columns" [ "$(awk 'length > 80' "$tmp/help" | wc -l)" -eq 0 ]
usage=$(sed -n 's/^usage: //p' "$tmp/help" | tr A-Z a-z)
expect "the page's synopsis is --help's usage: $usage" sh -c 'sed "s/^ *//" "$1" | grep -qxF "$2"' sh "$tmp/text" "$usage"
# Spaces squeezed: how groff spreads a justified line turns on the lines before it.
expect "the page gives the error line" \
  sh -c 'tr -s " " <"$1" | grep -q "natjoin: path: reason"' _ "$tmp/text"

report install_manpage
