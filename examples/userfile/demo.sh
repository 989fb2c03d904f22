#!/usr/bin/env bash
# Resets and repairs a copy of the sample user file, showing its bytes before
# and after each step. The sample is never changed.
#   demo.sh BIN_DIR      (the directory that holds qlzero and recmend)
set -euo pipefail
bin="$(cd "${1:?usage: demo.sh BIN_DIR}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$here/QUIZLOT.USR" "$work/"
cd "$work"

# 15 bytes a row, so each 45-byte record takes three rows.
dump() { od -A d -t x1z -w15 -v QUIZLOT.USR; }
records() { echo "$(( $(stat -c %s QUIZLOT.USR) / 45 )) records, $(stat -c %s QUIZLOT.USR) bytes"; }

echo "The sample user file: $(records). Damaged records (first byte not 19 hex)"
echo "start at offsets 90, 180 and 270; a 5-byte fragment ends the file."
dump

echo
echo "\$ qlzero        # resets the fields at offsets 26-27, 41-42 and 43-44 of each record"
# qlzero draws on the terminal; with none (setsid) it writes its screen rows to
# standard error instead, so the demo's own screen is not cleared.
status=0
setsid -w "$bin/qlzero" 2>&1 </dev/null || status=$?
echo "(exit code $status)"
dump

echo
echo "\$ recmend QUIZLOT.USR"
status=0
"$bin/recmend" QUIZLOT.USR || status=$?
echo "(exit code $status; left in the directory: $(ls))"
echo "The repaired user file: $(records)."
dump
