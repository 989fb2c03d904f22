#!/usr/bin/env bash
# The door recipes of the three hosts that write PCBOARD.SYS on Linux
# (examples/gatebar/synchronet/, wwiv/ and icyboard/), each run end to end
# with the built gatebar on a scratch board laid out as that host lays it
# out: its drop files written byte for byte as it writes them, in the place
# it puts them, the door started as it starts one. Two callers on nodes 1 and
# 2, each way round: the first enters the door (exit 0) and, while he is in
# it, the second is refused (1); the first enters again and his door is
# killed outright, so the lock stands; a new caller on his node opens the
# door and takes the stale lock (0, the removal line then the installed
# line), and his door's end unlocks it (0). What each caller saw, what went
# to the sysop's log, each exit code and the lock's 28 bytes during each
# visit are compared exactly.
#   door_hosts_test.sh GATEBAR
set -uo pipefail
gatebar="$(realpath "${1:?usage: door_hosts_test.sh GATEBAR}")"
recipes="$(cd "$(dirname "$0")/../gatebar" && pwd)"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
results="$root/results"
mkdir "$results"
banner="GATEBAR 1.0 - one caller at a time in a PCBoard 14.x door"

passed=0
failed=0
case_failed=0
fail() {
  echo "FAIL: $1"
  case_failed=1
}
tally() {
  if [ "$case_failed" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  case_failed=0
}

# Bytes as the hosts write them: a byte by its value, a little-endian 16-bit
# number, text filled with blanks to a width (and cut to it), NUL bytes.
byte() { printf "\\$(printf '%03o' "$1")"; }
word() {
  byte $(($1 & 255))
  byte $((($1 >> 8) & 255))
}
text() { printf "%-$2.$2s" "$1"; }
nuls() { head -c "$1" /dev/zero; }

# The drop files, each written by a function of the host's: NAME, the byte
# the host writes for the node, the caller's record number and minutes left
# (13 and 26 put a carriage return and an end-of-file mark among the binary
# fields).
# Synchronet's PCBOARD.SYS.
synchronet_drop() {
  text "-1 0-1 0  0YA38400Telnet" 23
  word "$3"
  text "${1%% *}" 15
  text "secret" 12
  word $((13 * 60 + 26))
  word $((65536 - 26)) # minutes used today, negative
  text "13:26" 5
  word 60
  word 0
  byte 0
  nuls 10
  word 0
  word 0
  text "" 4
  text "$1" 25
  word "$4"
  byte "$2"
  text "00:00 0 0" 9
  nuls 4
  text "0  1" 4
  text "01-01-80" 8
  nuls 2
  text "000" 3
  nuls 2
}
# WWIV's pcboard.sys: its record cleared to NUL bytes, the name copied in
# with its end, the language's name running on into the name's field first.
wwiv_drop() {
  text "-1 0 0 0" 8
  byte 0
  text "-1Y " 4
  text "38400" 5
  text "3840" 4
  byte 0
  word "$3"
  text "${1%% *}" 15
  text "XXX" 3
  nuls 9
  word $((13 * 60 + 26))
  word 0
  text "13:26" 5
  word "$4"
  word 1024
  byte 0
  nuls 10
  word 0
  word 0
  text "engl" 4
  printf '%s' "$1"
  nuls $((25 - ${#1}))
  word "$4"
  byte "$2"
  text "01:00 0 0" 9
  nuls 4
  text "1" 1
  byte 27
  text " 1" 2
  text "01/01/80" 8
  word 0
  text "00" 2
  word 0
  byte 0
}
# Icy Board's PCBOARD.SYS: its node counted from 0, once as a byte and again
# as a 16-bit number at the end.
icyboard_drop() {
  text "-1 0 0 0 -1YU57600Local" 23
  word "$3"
  text "${1%% *}" 15
  text "SECRET" 12
  word $((13 * 60 + 26))
  word 13
  text "13:26" 5
  word 32767
  word 32767
  byte 0
  nuls 10
  word 0
  word 0
  text "" 4
  text "$1" 25
  word "$4"
  byte "$2"
  text "00:00 0  " 9
  nuls 4
  byte 1
  nuls 2
  byte 1
  word 1
  word 1
  text "YN" 2
  nuls 7
  word 0
  nuls 2
  word "$2"
}

# Each host's board as the host lays it out, with its node table and the
# test's door program in the door's directory:
#   door_of HOST: the door's directory
#   drop_path HOST NODE: where the host writes the node's drop file
#   node_byte HOST NODE: the byte that the host writes for the node
#   drop_size HOST: the drop file's length
sbbs="$root/sbbs"
wwiv="$root/wwiv"
icy="$root/icy"
mkdir -p "$sbbs"/{ctrl,node1,node2,xtrn/quiz} "$wwiv"/{e/1/temp,e/2/temp,doors/quiz} \
  "$icy/doors/quiz"
printf '%s/node1/\n%s/node2/\n' "$sbbs" "$sbbs" >"$sbbs/GATEBAR.CFG"
printf '%s/e/1/temp/\n%s/e/2/temp/\n' "$wwiv" "$wwiv" >"$wwiv/GATEBAR.CFG"
printf '%s/doors/quiz/node1/\n%s/doors/quiz/node2/\n' "$icy" "$icy" >"$icy/doors/quiz/GATEBAR.CFG"
# Icy Board runs the door's program in the program's own directory: the
# recipe is linked there.
ln -s "$recipes/icyboard/door.sh" "$icy/doors/quiz/gatebar-door.sh"
door_of() {
  case $1 in
    synchronet) echo "$sbbs/xtrn/quiz" ;;
    wwiv) echo "$wwiv/doors/quiz" ;;
    icyboard) echo "$icy/doors/quiz" ;;
  esac
}
drop_path() {
  case $1 in
    synchronet) echo "$sbbs/node$2/PCBOARD.SYS" ;;
    wwiv) echo "$wwiv/e/$2/temp/pcboard.sys" ;;
    icyboard) echo "$icy/doors/quiz/PCBOARD.SYS" ;;
  esac
}
node_byte() { if [ "$1" = icyboard ]; then echo $(($2 - 1)); else echo "$2"; fi; }
drop_size() { if [ "$1" = icyboard ]; then echo 148; else echo 144; fi; }

# The door program: notes the lock as it stands during the visit, then does
# what the test asks of this visit: VISIT=rival, another caller's visit while
# this one is in the door; VISIT=killed, the host kills the door outright (a
# hang-up it answers so, a machine gone), so that nothing unlocks.
for host in synchronet wwiv icyboard; do
  cat >"$(door_of "$host")/quiz.sh" <<'DOOR'
#!/usr/bin/env bash
cp "$(dirname "$0")/GATEBAR.LOK" "$RESULTS/visit.lok"
echo "door on node $1"
case "${VISIT:-}" in
  rival)
    VISIT= opens "$HOST" "$RIVAL_NODE" "$RIVAL_NAME" "$RESULTS/rival.seen" "$RESULTS/rival.log"
    echo $? >"$RESULTS/rival.status"
    cp "$(dirname "$0")/GATEBAR.LOK" "$RESULTS/rival.lok"
    ;;
  killed) kill -KILL "$PPID" ;;
esac
exit 0
DOOR
  chmod 755 "$(door_of "$host")/quiz.sh"
done

# A caller opens the door on a node: the host writes his drop file where it
# writes it, and starts the door as it starts one, the caller's connection
# (what he sees) on standard output, the sysop's log on standard error.
#   opens HOST NODE NAME SEEN LOG
opens() {
  local host=$1 node=$2 name=$3 seen=$4 log=$5
  "${host}_drop" "$name" "$(node_byte "$host" "$node")" 13 26 >"$(drop_path "$host" "$node")"
  case $host in
    synchronet)
      (cd "$sbbs/xtrn/quiz" && exec env SBBSNODE="$sbbs/node$node/" SBBSNNUM="$node" \
        SBBSCTRL="$sbbs/ctrl/" GATEBAR="$gatebar" bash "$recipes/synchronet/door.sh" \
        >"$seen" 2>"$log")
      ;;
    wwiv)
      (cd "$wwiv" && exec env GATEBAR="$gatebar" bash "$recipes/wwiv/door.sh" "$node" \
        "$wwiv/e/$node/temp" >"$seen" 2>"$log")
      ;;
    icyboard)
      (cd "$icy/doors/quiz" && exec env GATEBAR="$gatebar" "$icy/doors/quiz/gatebar-door.sh" \
        >"$seen" 2>"$log")
      ;;
  esac
}
export -f opens byte word text nuls synchronet_drop wwiv_drop icyboard_drop drop_path node_byte
export gatebar recipes sbbs wwiv icy RESULTS="$results"

# The name field of a drop file as the host wrote it (bytes 85 to 109), and
# the lock it gives: that field, the node byte as the host wrote it, CR LF.
name_of() { head -c 109 "$1" | tail -c 25; }
lock_of() {
  name_of "$1"
  byte "$2"
  printf '\r\n'
}
# A file's bytes, compared whole with what the test expects: FILE EXPECTED WHAT.
same() { cmp -s "$1" "$2" || fail "$3: $(od -An -c "$1" | head -c 600)"; }

for host in synchronet wwiv icyboard; do
  door="$(door_of "$host")"
  lock_path="${door^^}\\GATEBAR.LOK"
  installed="$lock_path installed for user "
  removed="$lock_path removed, access is now available"
  for order in "1 2" "2 1"; do
    read -r node rival <<<"$order"
    what="$host, the holder on node $node, the rival on node $rival"
    byte_of_node="$(node_byte "$host" "$node")"
    rm -f "$results"/* "$door/GATEBAR.LOK"
    holder_drop="$root/holder.drop"
    "${host}_drop" "JOHN SMITH" "$byte_of_node" 13 26 >"$holder_drop"
    [ "$(wc -c <"$holder_drop")" -eq "$(drop_size "$host")" ] ||
      fail "$what: the host's drop file is $(wc -c <"$holder_drop") bytes"
    newcomer_drop="$root/newcomer.drop"
    "${host}_drop" "PETER PAN" "$byte_of_node" 13 26 >"$newcomer_drop"

    # The holder enters the door, and while he is in it the rival tries.
    (
      export HOST="$host" RIVAL_NODE="$rival" RIVAL_NAME="MARY O'BRIEN" VISIT=rival
      opens "$host" "$node" "JOHN SMITH" "$results/seen" "$results/log"
    )
    status=$?
    [ "$status" -eq 0 ] || fail "$what: the holder's visit ended with $status"
    same "$results/seen" <(echo "door on node $node") "$what: the holder saw"
    same "$results/log" <(echo "$banner"; printf '%s' "$installed"; name_of "$holder_drop"
      printf '\n%s\n%s\n' "$banner" "$removed") "$what: the holder's log"
    same "$results/visit.lok" <(lock_of "$holder_drop" "$byte_of_node") \
      "$what: the lock during the holder's visit"
    [ "$(cat "$results/rival.status" 2>/dev/null)" = 1 ] ||
      fail "$what: the rival's visit ended with $(cat "$results/rival.status" 2>/dev/null)"
    same "$results/rival.seen" \
      <(echo "Another caller is in this door right now. Please try again later.") \
      "$what: the rival saw"
    same "$results/rival.log" <(echo "$banner") "$what: the rival's log"
    same "$results/rival.lok" "$results/visit.lok" "$what: the lock after the rival's refusal"
    [ ! -e "$door/GATEBAR.LOK" ] || fail "$what: the lock is still there after the door"
    tally

    # The holder enters again, and the host kills his door: the lock stands.
    # (The shell that sees the door's end says "Killed" on its standard error.)
    (
      export VISIT=killed
      opens "$host" "$node" "JOHN SMITH" "$results/seen" "$results/log"
    ) 2>/dev/null
    status=$?
    [ "$status" -eq 137 ] || fail "$what: the killed visit ended with $status"
    same "$results/seen" <(echo "door on node $node") "$what: the killed visit: the holder saw"
    same "$results/log" <(echo "$banner"; printf '%s' "$installed"; name_of "$holder_drop"; echo) \
      "$what: the killed visit's log"
    same "$door/GATEBAR.LOK" <(lock_of "$holder_drop" "$byte_of_node") \
      "$what: the lock the killed visit left"
    tally

    # A new caller on the holder's node opens the door: the lock is stale,
    # and he takes its place until his door's end.
    opens "$host" "$node" "PETER PAN" "$results/seen" "$results/log"
    status=$?
    [ "$status" -eq 0 ] || fail "$what: the new caller's visit ended with $status"
    same "$results/seen" <(echo "door on node $node") "$what: the new caller saw"
    same "$results/log" <(printf '%s\n%s\n%s' "$banner" "$removed" "$installed"
      name_of "$newcomer_drop"; printf '\n%s\n%s\n' "$banner" "$removed") \
      "$what: the new caller's log"
    same "$results/visit.lok" <(lock_of "$newcomer_drop" "$byte_of_node") \
      "$what: the lock during the new caller's visit"
    [ ! -e "$door/GATEBAR.LOK" ] || fail "$what: the lock is still there after the door"
    tally
  done
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
