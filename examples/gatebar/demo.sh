#!/usr/bin/env bash
# The door lock on the sample board, in a scratch copy: node 1's caller locks
# the quiz door, node 2's caller is refused while he is in it, node 1's caller
# drops carrier without unlocking and the next caller logs on there, so node
# 2's caller takes over the stale lock, and then unlocks. Each run's lines and
# exit code are shown, with the lock file's bytes.
#   bash examples/gatebar/demo.sh [directory of the gatebar program]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../../build/bin}"
gatebar="$(cd "$bin" && pwd)/gatebar"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp -R "$here/board/." "$scratch"
cd "$scratch"

# Runs gatebar as the board's batch file would, from the board's directory.
run() {
  echo "\$ gatebar $*"
  "$gatebar" "$@" | tr -d '\r' | sed 's/^/  /'
  echo "  exit code ${PIPESTATUS[0]}"
}

show_lock() {
  if [ -e doors/quiz/GATEBAR.LOK ]; then
    echo "  doors/quiz/GATEBAR.LOK ($(wc -c <doors/quiz/GATEBAR.LOK) bytes):"
    od -An -c doors/quiz/GATEBAR.LOK | sed 's/^/   /'
  else
    echo "  doors/quiz/GATEBAR.LOK: none, the door is free"
  fi
}

echo "Board in $scratch; GATEBAR.CFG maps nodes 1 to 3 to NODE1\\ NODE2\\ NODE3\\."
echo
echo "1. JOHN SMITH on node 1 enters the quiz door:"
run lock doors/quiz node1
show_lock
echo
echo "2. MARY O'BRIEN on node 2 tries the same door while John is in it:"
run lock doors/quiz node2
show_lock
echo
echo "3. John drops carrier without the unlock; PETER PAN logs on to node 1."
cp "$here/next-caller/PCBOARD.SYS" node1/PCBOARD.SYS
echo "   Mary tries again: the lock names John on node 1, who is gone, so it is stale:"
run lock doors/quiz node2
show_lock
echo
echo "4. Mary leaves the door:"
run unlock doors/quiz
show_lock
echo
echo "5. The same visit through the door wrapper, as a Linux board runs it:"
echo "\$ door.sh 3"
GATEBAR="$gatebar" BOARD="$scratch" bash "$here/door.sh" 3 2>&1 | sed 's/^/  /'
echo "  exit code ${PIPESTATUS[0]}"
show_lock
