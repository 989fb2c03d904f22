#!/usr/bin/env bash
# The quiz door on a WWIV board, one caller at a time: the shared wrapper
# (../door.sh) with what WWIV gives a door.
#   door.sh INSTANCE TEMPDIR      as WWIV runs it: door.sh %N %I
#
# WWIV writes pcboard.sys (144 bytes, the user's name filled with NUL bytes,
# the instance's number from 1 at byte 112) with its other drop files into
# the instance's temporary directory, e/N/temp under the BBS's directory by
# default (TEMP_DIRECTORY e/%n/temp), each time it starts a door there. This
# assumes the door set up so in wwivconfig (or //CHEDIT):
#   Filename       /wwiv/doors/quiz/gatebar-door.sh %N %I   (a link to this file)
#   Exec Mode      STDIO
#   Launch From    BBS Root Directory
# and GATEBAR.CFG in the BBS's directory (/wwiv), line n naming instance n's
# temporary directory: /wwiv/e/1/temp/, /wwiv/e/2/temp/, ... GATEBAR finds
# pcboard.sys whatever the case of its name.
# DOOR (default $BOARD/doors/quiz) and BOARD (default the directory WWIV
# starts the door in) may be set; GATEBAR names the program.
set -u
here="$(dirname "$(readlink -f "$0")")"
node="${1:?usage: door.sh INSTANCE TEMPDIR, as WWIV runs it with %N %I}"
export NODE_DIR="${2:?usage: door.sh INSTANCE TEMPDIR, as WWIV runs it with %N %I}"
export BOARD="${BOARD:-$PWD}"
exec bash "$here/../door.sh" "$node"
