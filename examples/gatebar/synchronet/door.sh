#!/usr/bin/env bash
# The quiz door on a Synchronet board, one caller at a time: the shared
# wrapper (../door.sh) with what Synchronet gives a door.
#
# Synchronet writes PCBOARD.SYS (144 bytes, the node's number from 1 at byte
# 112) into the node's directory, /sbbs/node1/ and so on, and names that
# directory in SBBSNODE, the node's number in SBBSNNUM and its control
# directory in SBBSCTRL; it starts the door in the door's start-up directory.
# This assumes the door set up so in SCFG (External Programs, Online
# Programs):
#   Start-up Directory        ../xtrn/quiz    the door's: GATEBAR.LOK goes here
#   Command Line              /sbbs/xtrn/quiz/gatebar-door.sh  (a link to this file)
#   Native Executable/Script  Yes
#   BBS Drop File Type        PCBoard         PCBOARD.SYS
#   Place Drop File In        Node Directory  (not the start-up directory, which
#                                             every node would share)
# and GATEBAR.CFG in the board's directory, the one above SBBSCTRL (/sbbs),
# line n naming node n's directory: /sbbs/node1/, /sbbs/node2/, ...
# DOOR (the door's directory) and BOARD (the node table's) may be set to
# override these; GATEBAR names the program.
set -u
here="$(dirname "$(readlink -f "$0")")"
export DOOR="${DOOR:-$PWD}"
if [ -z "${BOARD:-}" ]; then
  BOARD="$(cd "${SBBSCTRL:?SBBSCTRL is not set: run this from Synchronet, or set BOARD}/.." && pwd)" ||
    exit 1
fi
export BOARD
exec bash "$here/../door.sh" "$@"
