#!/bin/sh
# The tests' print program: records its argument vector, the file it is given and the option
# and note files beside it into the directory VEK_TEST_PRT_DIR names, submits the file to the
# queue of the print server at VEK_TEST_CUPS_SOCKET when that is set, and removes what it was
# given, as a print program does. The record "done.<pid>" appears last, whole.
dir="$VEK_TEST_PRT_DIR"
rec="$dir/run.$$"
{
  echo "argc=$#"
  for a in "$0" "$@"; do echo "arg=$a"; done
} > "$rec"
file="$7"
cp "$file" "$dir/file.$$"
[ -f "$file.opts" ] && cp "$file.opts" "$dir/opts.$$"
[ -f "$file.notes" ] && cp "$file.notes" "$dir/notes.$$"
if [ -n "$VEK_TEST_CUPS_SOCKET" ]; then
  lp -h "$VEK_TEST_CUPS_SOCKET" -d "$1" -n "$2" -o raw "$file" >> "$rec" 2>&1 || echo "lp failed" >> "$rec"
fi
rm -f "$file" "$file.opts" "$file.notes"
mv "$rec" "$dir/done.$$"
