#!/usr/bin/env bash
# The quiz door on an Icy Board, one caller at a time: the caller's drop file
# copied where it stays his, then the shared wrapper (../door.sh).
#
# Icy Board counts its nodes from 0: its PCBOARD.SYS (148 bytes) holds node
# 1 as the byte 0 at position 112, and again as a 16-bit number at 147 and
# 148, so GATEBAR runs with /0. And it writes that one PCBOARD.SYS (with
# USER.SYS) into the door's own directory, the same file for every node,
# then starts the door program there with no arguments. So that each node's
# caller is judged by his own drop file, this copies the file into a
# directory of the node's own, $BOARD/nodeN, before the lock: it stays the
# holder's while he is in the door, whatever Icy Board writes for the next
# caller, until the node's next caller opens the door.
# This assumes the door set up so in Icy Board's list of doors (icbsetup):
#   its path       /icy/doors/quiz/gatebar-door.sh   (a link to this file)
#   its drop file  PCBOARD.SYS + USER.SYS
# and GATEBAR.CFG in the door's directory, line n naming node n's directory:
# /icy/doors/quiz/node1/, /icy/doors/quiz/node2/, ...
# DOOR (default the directory Icy Board starts the door in) and BOARD (where
# GATEBAR.CFG and the nodes' directories are, default the door's) may be
# set; GATEBAR names the program.
set -u
here="$(dirname "$(readlink -f "$0")")"
export DOOR="${DOOR:-$PWD}"
export BOARD="${BOARD:-$DOOR}"
export NODES_FROM=0
no_drop_file() {
  echo "Your node's drop file was not found. Please tell the sysop."
  exit 3
}
[ -f "$DOOR/PCBOARD.SYS" ] || no_drop_file
# The file is taken once, and the node read from the copy, so that the copy
# and its node agree even when another node's caller has the door's file
# written again meanwhile. It takes the node directory's name whole, by a
# rename, so that no run judging the lock reads half of it.
copy="$(mktemp "$BOARD/PCBOARD.XXXXXX")" || exit 1
cp "$DOOR/PCBOARD.SYS" "$copy" && chmod 0644 "$copy" || { rm -f "$copy"; exit 1; }
low="$(od -An -tu1 -j146 -N1 "$copy" | tr -d ' ')"
high="$(od -An -tu1 -j147 -N1 "$copy" | tr -d ' ')"
if [ -z "$low" ] || [ -z "$high" ]; then
  rm -f "$copy"
  no_drop_file
fi
node=$((low + 256 * high + 1))
export NODE_DIR="$BOARD/node$node"
mkdir -p "$NODE_DIR" && mv -f "$copy" "$NODE_DIR/PCBOARD.SYS" || { rm -f "$copy"; exit 1; }
exec bash "$here/../door.sh" "$node"
