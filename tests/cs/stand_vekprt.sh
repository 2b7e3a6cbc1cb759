#!/bin/sh
# The tests' print program: records its argument vector, the file it is given and the option
# and note files beside it into the directory VEK_TEST_PRT_DIR names, submits the file to the
# queue of the print server at VEK_TEST_CUPS_SOCKET when that is set, and removes what it was
# given, as a print program does. The record "done.<pid>" appears last, whole.
# The server's queue writes each job over its file VEK_TEST_CUPS_FILE, so submissions take turns
# under a lock, each waits until its job is completed and keeps what the queue wrote as
# "queued.<pid>".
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
  (
    flock 9
    rm -f "$VEK_TEST_CUPS_FILE"
    id=$(lp -h "$VEK_TEST_CUPS_SOCKET" -d "$1" -n "$2" -o raw "$file" 2>> "$rec" |
         sed -n 's/^request id is \([^ ]*\).*/\1/p')
    if [ -z "$id" ]; then
      echo "lp failed" >> "$rec"
    else
      echo "job=$id" >> "$rec"
      n=0
      until lpstat -h "$VEK_TEST_CUPS_SOCKET" -W completed -o "$1" 2>/dev/null |
            grep -q "^$id "; do
        n=$((n + 1))
        [ $n -gt 200 ] && { echo "job not completed" >> "$rec"; break; }
        sleep 0.05
      done
      [ -f "$VEK_TEST_CUPS_FILE" ] && cp "$VEK_TEST_CUPS_FILE" "$dir/queued.$$"
    fi
  ) 9> "$VEK_TEST_CUPS_FILE.lock"
fi
rm -f "$file" "$file.opts" "$file.notes"
mv "$rec" "$dir/done.$$"
