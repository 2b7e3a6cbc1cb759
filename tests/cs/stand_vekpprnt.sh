#!/bin/sh
# The tests' PDF-to-PostScript program: "-f IN -o OUT" through ghostscript's pdf2ps.
while getopts f:o: opt; do
  case "$opt" in
    f) in="$OPTARG" ;;
    o) out="$OPTARG" ;;
    *) exit 2 ;;
  esac
done
exec pdf2ps "$in" "$out"
