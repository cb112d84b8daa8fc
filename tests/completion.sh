#!/bin/sh
# The shell completions of completions/, each loaded in its own shell: the
# options after "natjoin --", the values of -j and --to, file names for the
# paths (also after -o, --csv and "--"), and every long option --help names.
# Skipped (77) when SHELL, or bash-completion for bash, is not installed.
# usage: completion.sh SHELL COMPLETIONS_DIR NATJOIN
shell=$1
dir=$2
bin=$3
. "$(dirname "$0")/check.sh"

case $shell in
  bash) bash_completion=/usr/share/bash-completion/bash_completion
        [ -r "$bash_completion" ] || { echo "bash-completion is not installed"; exit 77; } ;;
  zsh | fish) ;;
  *) echo "unknown shell $shell"; exit 2 ;;
esac
command -v "$shell" >/dev/null 2>&1 || { echo "$shell is not installed"; exit 77; }
limit=
command -v timeout >/dev/null 2>&1 && limit="timeout 20"

# bash: the completion function called as bash calls it, the line cut into
# words at spaces and at "=" as COMP_WORDBREAKS cuts it.
cat >"$tmp/complete.bash" <<'BASH'
. "$1"
. "$2"
line=$3
COMP_LINE=$line
COMP_POINT=${#line}
read -ra COMP_WORDS <<<"${line//=/ = }"
[[ $line == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_natjoin natjoin "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
BASH
# zsh: an interactive zsh on a pseudo-terminal (zsh/zpty) types the line and
# a tab; compadd is wrapped to print what it adds, and the shell exits after
# the completion. The line is typed once the prompt shows that the set-up
# has run and the editor waits (typed earlier, zsh may drop it). The marks are
# spelt in two pieces so the echo of the commands does not show them.
cat >"$tmp/complete.zsh" <<'ZSH'
zmodload zsh/zpty || exit 77
zpty z zsh -f -i
zpty -w z "fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits; builtin compadd -A hits "$@"; local h
  for h in $hits; do print -r -- "<m""atch>$h"; done
}'
zpty -w z 'natjoin_end() { print -r -- "<e""nd>"; exit }; comppostfuncs=(natjoin_end)'
zpty -w z 'PS1="<pr""ompt>"'
zpty -r z line '*<prompt>*' || exit 1
zpty -w -n z "$2"$'\t'
while zpty -r z line; do
  line=${line//$'\r'}
  [[ $line == *'<match>'* ]] && print -r -- ${${line##*<match>}%$'\n'}
  [[ $line == *'<end>'* ]] && break
done
ZSH

# The fixture: INPUT, a CSV table, a file whose name begins with "-", a folder.
mkdir "$tmp/files" "$tmp/files/sub" "$tmp/home"
: >"$tmp/files/a.in"
: >"$tmp/files/b.csv"
: >"$tmp/files/-in"

# candidates LINE: what the shell offers for LINE (the cursor at its end),
# one a line and sorted: options without a trailing "=", values without the
# "--option=" fish puts before them, folders without their "/".
candidates() {
  case $shell in
    bash) (cd "$tmp/files" && HOME=$tmp/home $limit bash --norc --noprofile "$tmp/complete.bash" \
            "$bash_completion" "$dir/natjoin.bash" "$1") ;;
    zsh) (cd "$tmp/files" && HOME=$tmp/home $limit zsh -f "$tmp/complete.zsh" "$dir" "$1") ;;
    fish) (cd "$tmp/files" && HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home XDG_DATA_HOME=$tmp/home \
            $limit fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$dir/natjoin.fish" "$1") ;;
  esac | cut -f 1 | sed 's/^\(-[-a-z]*\)=$/\1/; s/^--[a-z-]*=//; s|/$||' | LC_ALL=C sort -u
}

# offers NAME LINE WORD...: the shell offers exactly WORDS for LINE ("--" itself aside).
offers() {
  name=$1 line=$2
  shift 2
  printf '%s\n' "$@" | LC_ALL=C sort -u >"$tmp/want"
  candidates "$line" | grep -vx -- -- >"$tmp/got"
  if cmp -s "$tmp/want" "$tmp/got"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $shell: $name: '$line' offers:"
    diff "$tmp/want" "$tmp/got"
  fi
}

cpus=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN)
long="--quiet --strict --explain --left --full --result-only --threads --help --version --progress
  --no-progress --csv --tsv --delimiter --output --to --crlf --on --rename --select"
# shellcheck disable=SC2086
offers "the long options" "natjoin --" $long
offers "-j: 1 to the CPU count" "natjoin -j " $(seq 1 "$cpus")
offers "--threads=: 1 to the CPU count" "natjoin -q --threads=" $(seq 1 "$cpus")
offers "--to: the formats" "natjoin --to " csv tsv jsonl natjoin
offers "--to=: the formats" "natjoin --to=j" jsonl
offers "INPUT: file names" "natjoin " -in a.in b.csv sub
offers "OUTPUT: file names" "natjoin --explain a.in " -in a.in b.csv sub
offers "-o: file names" "natjoin --csv b.csv -o " -in a.in b.csv sub
offers "--csv: table files" "natjoin --csv b" b.csv
offers "after --, paths only" "natjoin -- -" -in
candidates "natjoin -" >"$tmp/short"
for option in -q -r -j -h -d -o; do
  expect "$shell: '-' offers $option" grep -qx -- "$option" "$tmp/short"
done

# Every long option --help names is offered, so that a new one is not forgotten here.
candidates "natjoin --" >"$tmp/offered"
for option in $("$bin" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  expect "$shell: offers $option, which --help names" grep -qx -- "$option" "$tmp/offered"
done
report "completion ($shell)"
