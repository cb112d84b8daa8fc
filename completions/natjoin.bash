# bash completion for natjoin                              -*- shell-script -*-
# Installed as share/bash-completion/completions/natjoin; needs bash-completion.

_natjoin_cpus() {
  nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1
}

_natjoin() {
  local cur prev words cword split
  _init_completion -s || return

  case $prev in
    -j | --threads)
      COMPREPLY=($(compgen -W "$(seq 1 "$(_natjoin_cpus)")" -- "$cur"))
      return
      ;;
    --to)
      COMPREPLY=($(compgen -W "csv tsv jsonl natjoin" -- "$cur"))
      return
      ;;
    -d | --delimiter | --on | --rename | --select)
      return # a character, or column names, of the user's choosing
      ;;
    -o | --output)
      _filedir
      return
      ;;
  esac
  $split && return

  # After "--" every word is a path, however it begins.
  local i
  for ((i = 1; i < cword; i++)); do
    if [[ ${words[i]} == -- ]]; then
      _filedir
      return
    fi
  done

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--quiet --strict --explain --left --full --result-only --threads=
      --help --version --progress --no-progress --csv --tsv --delimiter= --output=
      --to= --crlf --on= --rename= --select= -q -r -j -h -d -o --' -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi
  # INPUT and OUTPUT, or with --csv and --tsv the table files.
  _filedir
} &&
  complete -F _natjoin natjoin
