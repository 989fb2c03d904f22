#!/usr/bin/env bash
# QLBUILD on the bundled question sources, in a scratch directory: CREATE a
# compiled question file from general.txt, APPEND computing.txt to it, then
# REVERSE the result into a new source file, showing what each step did.
#   bash examples/qlbuild/demo.sh [directory holding the built qlbuild]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../../build/bin}"
qlbuild="$(cd "$bin" && pwd)/qlbuild"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$here/general.txt" "$here/computing.txt" "$work/"
cd "$work"

# QLBUILD draws on the terminal itself and clears it. Run here without a
# terminal (a session of its own), its screen is kept in memory and its rows
# come out on standard error at the end, so they can be shown below.
run() {
  echo "\$ qlbuild $*"
  local code=0
  if command -v setsid >/dev/null; then
    setsid -w "$qlbuild" "$@" </dev/null 2>screen.out || code=$?
  else
    "$qlbuild" "$@" 2>screen.out || code=$?
  fi
  sed 's/^/    | /' screen.out
  rm -f screen.out
  echo "  exit code $code"
}

records() { echo "$(( $(stat -c %s "$1") / 121 )) records of 121 bytes ($(stat -c %s "$1") bytes)"; }

echo "Question sources (DOS text, one question a line):"
echo "  general.txt:   $(tr -cd '\r' <general.txt | wc -c) lines"
echo "  computing.txt: $(tr -cd '\r' <computing.txt | wc -c) lines"
echo

# Names are found whatever the case of their letters: GENERAL.TXT is general.txt.
run CREATE QUIZ.DAT GENERAL.TXT
echo "  QUIZ.DAT: $(records QUIZ.DAT)"
text="$(dd if=QUIZ.DAT bs=1 skip=1 count=119 status=none)"
trimmed="$(printf '%s' "$text" | sed 's/ *$//')"
echo "  first record: length byte $(od -An -tu1 -N1 QUIZ.DAT | tr -d ' '), text \"$trimmed\""
echo "  filled out with $(( ${#text} - ${#trimmed} )) blanks to 119 characters"
echo

run APPEND QUIZ.DAT COMPUTING.TXT
echo "  QUIZ.DAT: $(records QUIZ.DAT)"
echo

echo "CREATE does not write over a compiled file:"
run CREATE QUIZ.DAT GENERAL.TXT
echo

run REVERSE QUIZ.DAT QUIZ.TXT
echo "  QUIZ.TXT: $(tr -cd '\r' <QUIZ.TXT | wc -c) lines of 119 characters (the blanks that"
echo "  compiling added come back), the last three:"
tail -n 3 QUIZ.TXT | tr -d '\r' | sed 's/ *$//; s/^/    /'
echo

echo "Compiling QUIZ.TXT again gives the same file:"
run CREATE AGAIN.DAT QUIZ.TXT
if cmp -s QUIZ.DAT AGAIN.DAT; then echo "  AGAIN.DAT and QUIZ.DAT are identical"; else echo "  AGAIN.DAT differs"; fi
