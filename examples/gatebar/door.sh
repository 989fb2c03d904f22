#!/usr/bin/env bash
# The quiz door for the caller on one node of a Linux board, one caller at a
# time: lock the door, tell the caller why when he cannot have it, run the
# door, unlock it however the door ends (a caller who hangs up included).
#   door.sh [NODE]
# The node's directory, where the host writes the caller's PCBOARD.SYS, is
# NODE_DIR when a host's own wrapper sets it (synchronet/, wwiv/ and
# icyboard/ beside this file); otherwise the one the host names in the
# environment of the programs it runs for a node: SBBSNODE, with the node's
# number in SBBSNNUM, as Synchronet sets them. A host that sets neither runs
# the wrapper with the node's number, and the node's directory is then
# $BOARD/nodeN.
# BOARD is the board's directory, where GATEBAR.CFG lives (default /srv/bbs),
# DOOR the door's (default $BOARD/doors/quiz), GATEBAR the program.
# NODES_FROM=0 for a host that counts its nodes from 0 (Icy Board): gatebar
# lock then gets /0.
# What gatebar writes goes to standard error, the sysop's log, byte for byte
# but for its carriage returns; the caller sees only the messages below, on
# standard output.
set -u
board="${BOARD:-/srv/bbs}"
door="${DOOR:-$board/doors/quiz}"
gatebar="${GATEBAR:-gatebar}"
if [ -n "${NODE_DIR:-}" ]; then
  node_dir="${NODE_DIR%/}"
  node="${1:?usage: door.sh NODE, with NODE_DIR set by the host wrapper}"
elif [ -n "${SBBSNODE:-}" ]; then
  # The host's name of the directory may end in a slash; gatebar adds its own
  # separator before the file name.
  node_dir="${SBBSNODE%/}"
  node="${SBBSNNUM:-${1:-}}"
else
  node="${1:?usage: door.sh NODE, or SBBSNODE set by the host}"
  node_dir="$board/node$node"
fi
numbering=()
[ "${NODES_FROM:-1}" = 0 ] && numbering=(/0)
cd "$board" || exit 1

# gatebar's own outcomes by exit code; a failed file operation has its own
# line, "Runtime error NNN at XXXX:XXXX.", whose number may be 1 to 4 too.
# Its lines are kept in a file, not in a variable, which would lose the NUL
# bytes of a name filled with them (WWIV's).
lines="$(mktemp)" || exit 1
"$gatebar" lock "$door" "$node_dir" "${numbering[@]}" >"$lines"
status=$?
tr -d '\r' <"$lines" >&2
failed=0
grep -aq '^Runtime error ' "$lines" && failed=1
rm -f "$lines"
if [ "$failed" -eq 1 ]; then
  echo "The door is not available right now (error $status). Please tell the sysop."
  exit "$status"
fi
case $status in
  0)
    # The caller has the door: whatever ends it, the lock goes.
    unlock() { "$gatebar" unlock "$door" | tr -d '\r' >&2; }
    trap 'unlock; exit 129' HUP
    trap 'unlock; exit 130' INT
    trap 'unlock; exit 143' TERM
    "$door/quiz.sh" "$node"
    door_status=$?
    trap - HUP INT TERM
    unlock
    exit "$door_status"
    ;;
  1) echo "Another caller is in this door right now. Please try again later." ;;
  2) echo "This door is not set up yet (no node table). Please tell the sysop." ;;
  3) echo "Your node's drop file was not found. Please tell the sysop." ;;
  4) echo "The door is set up wrongly. Please tell the sysop." ;;
  *) echo "The door is not available right now (error $status). Please tell the sysop." ;;
esac
exit "$status"
