# fish completion for natjoin; installed as share/fish/vendor_completions.d/natjoin.fish.
# Paths (INPUT and OUTPUT, or the table files of --csv and --tsv) are fish's file names.

complete -c natjoin -s q -l quiet -d 'Print no warnings'
complete -c natjoin -l strict -d 'Stop at any warning, OUTPUT untouched'
complete -c natjoin -l explain -d 'After the run, show each join step and the time'
complete -c natjoin -l left -d 'Keep the rows of each step'\''s left side that match nothing'
complete -c natjoin -l full -d 'Like --left, and each table'\''s rows that match nothing'
complete -c natjoin -s r -l result-only -d 'Write the result alone'
complete -c natjoin -s j -l threads -x -d 'Join on N threads' \
    -a '(seq 1 (nproc 2>/dev/null; or getconf _NPROCESSORS_ONLN 2>/dev/null; or echo 1))'
complete -c natjoin -s h -l help -d 'Show the help and exit'
complete -c natjoin -l version -d 'Show the version and exit'
complete -c natjoin -l progress -d 'Show progress even when standard error is no terminal'
complete -c natjoin -l no-progress -d 'Never show progress'
complete -c natjoin -l csv -d 'The paths are CSV table files'
complete -c natjoin -l tsv -d 'The paths are TSV table files'
complete -c natjoin -s d -l delimiter -x -d 'The CSV field delimiter (one character)'
complete -c natjoin -s o -l output -r -F -d 'Write the result to FILE'
complete -c natjoin -l to -x -a 'csv tsv jsonl natjoin' -d 'The format of the result'
complete -c natjoin -l crlf -d 'End the lines of CSV output with CR LF'
complete -c natjoin -l on -x -d 'Join on these columns only (COL,COL...)'
complete -c natjoin -l rename -x -d 'Rename a column before the join (TABLE.COLUMN=NEW)'
complete -c natjoin -l select -x -d 'The result'"'"'s columns, in order (COL,COL...)'
