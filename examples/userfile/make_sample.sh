#!/usr/bin/env bash
# Writes the sample user file QUIZLOT.USR: eight 45-byte records of the game's
# format, three of them damaged, and a 5-byte fragment behind the last one.
#   make_sample.sh [output]      (default: QUIZLOT.USR beside this script)
set -euo pipefail
out="${1:-$(dirname "$0")/QUIZLOT.USR}"

# A 16-bit value, little-endian, as printf escapes.
word() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8)); }

# A sound record: the length byte 25, the name padded with blanks to 25
# characters, the first reset field, 13 bytes of the game's (here a date and a
# level), the second and third reset fields.
sound() {
  printf '\x19%-25.25s' "$1"
  printf "$(word "$2")"
  printf '%-13.13s' "$3"
  printf "$(word "$4")$(word "$5")"
}

{
  sound "ALICE ANDERSON" 1200 "19960312 L07" 35 4
  sound "BOB BAKER" 870 "19960401 L03" 12 1
  # Damaged: a blank record, every byte zero.
  head -c 45 /dev/zero
  sound "CAROL CHEN" 2410 "19960402 L12" 80 9
  # Damaged: a name of twelve characters, its length byte 12.
  printf '\x0cDAVE DUNCAN \x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
  printf '\x10\x02''19960415 L02\x00\x05\x00\x01\x00'
  sound "ERIN EVANS" 65535 "19960420 L15" 300 27
  # Damaged: garbage written over a record.
  printf '\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5'
  printf '\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5'
  printf '\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5\xe5'
  sound "FRANK FISCHER" 42 "19960501 L01" 2 0
  # A fragment of a record that was never finished.
  printf '\x19FRAN'
} > "$out"
