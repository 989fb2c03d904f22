#!/usr/bin/env bash
# The door wrapper on a board whose host names the node's directory in the
# environment (SBBSNODE and SBBSNNUM, as Synchronet sets them for a door),
# run end to end with the built gatebar on a scratch copy of the sample board
# whose node table holds absolute, slash-ended Unix lines, as such a board's
# does. What the caller saw, what went to the sysop's log, the exit code and
# the lock's bytes are compared exactly.
#   door_host_env_test.sh GATEBAR
set -uo pipefail
gatebar="$(realpath "${1:?usage: door_host_env_test.sh GATEBAR}")"
here="$(cd "$(dirname "$0")" && pwd)"
wrapper="$here/../gatebar/door.sh"
board="$(mktemp -d)"
trap 'rm -rf "$board"' EXIT
cp -R "$here/../gatebar/board/." "$board"
mkdir "$board/node4"
printf '%s/node1/\n%s/node2/\n%s/node3/\n%s/node4/\n' "$board" "$board" "$board" "$board" \
  >"$board/GATEBAR.CFG"
# The door: keeps the lock as it stood during the visit, and the node it was
# run for.
cat >"$board/doors/quiz/quiz.sh" <<'DOOR'
#!/bin/sh
cp "$BOARD/doors/quiz/GATEBAR.LOK" "$BOARD/visit.lok"
echo "door on node $1"
DOOR

passed=0
failed=0
fail() {
  echo "FAIL: $1"
  case_failed=1
}
tally() {
  if [ "$case_failed" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  case_failed=0
}
case_failed=0
# The lock a caller's drop file gives: his 25-byte name field, his node as a
# byte, CR LF.
lock_of() {
  head -c 109 "$board/node$1/PCBOARD.SYS" | tail -c 25
  printf "\\$(printf '%03o' "$1")\r\n"
}
banner="GATEBAR 1.0 - one caller at a time in a PCBoard 14.x door"
door_upper="${board^^}/DOORS/QUIZ"
mary="$(head -c 109 "$board/node2/PCBOARD.SYS" | tail -c 25)"

# name | node directory the host names | its node number | lock before (the
# node that holds it, or none) | exit code | what the caller sees | the log
cases=(
  "a free door|$board/node2/|2|none|0|door on node 2
|$banner
$door_upper\\GATEBAR.LOK installed for user $mary
$banner
$door_upper\\GATEBAR.LOK removed, access is now available
"
  "the door held by node 1's caller|$board/node2/|2|1|1|Another caller is in this door right now. Please try again later.
|$banner
"
  "a node with no drop file|$board/node4/|4|none|3|Your node's drop file was not found. Please tell the sysop.
|$banner
+++ ${board^^}/NODE4\\PCBOARD.SYS was not found +++
"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r -d '' name node_dir node holder code seen logged <<<"$entry"
  logged="${logged%$'\n'}"
  rm -f "$board/doors/quiz/GATEBAR.LOK" "$board/visit.lok"
  [ "$holder" = none ] || lock_of "$holder" >"$board/doors/quiz/GATEBAR.LOK"
  # The host starts the wrapper from its own directory, with no argument.
  (cd / && env BOARD="$board" GATEBAR="$gatebar" SBBSNODE="$node_dir" \
    SBBSNNUM="$node" bash "$wrapper" >"$board/seen" 2>"$board/logged" </dev/null)
  status=$?
  [ "$status" -eq "$code" ] || fail "$name: exit code $status, not $code"
  [ "$(cat "$board/seen"; echo .)" = "$seen." ] ||
    fail "$name: the caller saw: $(od -c "$board/seen")"
  [ "$(cat "$board/logged"; echo .)" = "$logged." ] ||
    fail "$name: the log holds: $(od -c "$board/logged")"
  if [ "$code" -eq 0 ]; then
    cmp -s "$board/visit.lok" <(lock_of "$node") ||
      fail "$name: the lock during the door was not node $node's caller's"
    [ ! -e "$board/doors/quiz/GATEBAR.LOK" ] || fail "$name: the lock is still there after the door"
  else
    [ ! -e "$board/visit.lok" ] || fail "$name: the door ran"
    if [ "$holder" = none ]; then
      [ ! -e "$board/doors/quiz/GATEBAR.LOK" ] || fail "$name: a lock was left"
    else
      cmp -s <(lock_of "$holder") "$board/doors/quiz/GATEBAR.LOK" || fail "$name: the lock changed"
    fi
  fi
  tally
done

# Neither the host's variable nor a node number: the wrapper says how to run
# it and runs nothing.
(cd / && env -u SBBSNODE -u SBBSNNUM BOARD="$board" GATEBAR="$gatebar" bash "$wrapper" \
  >"$board/seen" 2>"$board/logged" </dev/null)
status=$?
[ "$status" -ne 0 ] || fail "no node: exit code 0"
[ ! -s "$board/seen" ] || fail "no node: the caller saw: $(cat "$board/seen")"
grep -q 'usage: door.sh NODE, or SBBSNODE set by the host' "$board/logged" ||
  fail "no node: no usage line: $(cat "$board/logged")"
tally

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
