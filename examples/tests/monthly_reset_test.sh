#!/usr/bin/env bash
# The monthly reset examples (examples/monthly-reset): the systemd units pass
# systemd-analyze verify, the timer and the cron line each come once a month,
# and the command of each, run as the user it names, resets the game's user
# file in the game's directory, every record's counters and nothing else.
#   monthly_reset_test.sh verify|timer|cron|run BIN_DIR MAN_DIR
# BIN_DIR holds the built qlzero, MAN_DIR the configured man1/ pages. A part
# that cannot run here says SKIPPED and why, and ends with 77.
set -uo pipefail
part="${1:?usage: monthly_reset_test.sh verify|timer|cron|run BIN_DIR MAN_DIR}"
bin="$(realpath "${2:?BIN_DIR}")"
man="$(realpath "${3:?MAN_DIR}")"
examples="$(cd "$(dirname "$0")/../monthly-reset" && pwd)"
service="$examples/quizlot-reset.service"
timer="$examples/quizlot-reset.timer"
cron="$examples/quizlot-reset.cron"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
skip() {
  echo "SKIPPED: $*"
  exit 77
}
finish() {
  if [ "$failed" -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
  exit "$failed"
}
need_systemd_analyze() {
  command -v systemd-analyze >/dev/null || skip "systemd-analyze is not installed (Debian: systemd)"
}
# The value of a key in a unit file, the last one set.
unit_value() { sed -n "s/^$2=//p" "$1" | tail -n 1; }
# The cron line: the one line that is neither a comment, blank, nor a
# variable setting.
cron_line() { grep -v -E '^[[:space:]]*(#|$|[A-Za-z_]+=)' "$cron"; }

case $part in
verify)
  # verify looks for the programs a unit runs and the pages it names: here
  # they are the built ones, where the package puts them under /usr/bin.
  need_systemd_analyze
  mkdir "$scratch/units"
  sed "s|/usr/bin/|$bin/|g" "$service" >"$scratch/units/quizlot-reset.service"
  cp "$timer" "$scratch/units/"
  report=$(cd "$scratch/units" && MANPATH="$man" SYSTEMD_LOG_COLOR=0 \
    systemd-analyze verify ./quizlot-reset.service ./quizlot-reset.timer 2>&1)
  status=$?
  # An unknown key or a bad value is only a warning to verify: any line fails.
  [ "$status" -eq 0 ] && [ -z "$report" ] ||
    fail "systemd-analyze verify (exit code $status): $report"
  finish
  ;;

timer)
  # The next thirteen times fall one in each of thirteen months in a row.
  need_systemd_analyze
  calendar=$(unit_value "$timer" OnCalendar)
  [ -n "$calendar" ] || fail "the timer has no OnCalendar"
  [ "$(unit_value "$timer" Unit)" = "" ] || fail "the timer names another unit"
  [ -e "${timer%.timer}.service" ] || fail "no service of the timer's name"
  months=$(systemd-analyze calendar --iterations=13 "$calendar" 2>&1 |
    sed -nE 's/^ *(Next elapse|Iter\. #[0-9]+): [A-Za-z]+ ([0-9]{4}-[0-9]{2})-.*/\2/p')
  [ "$(wc -l <<<"$months")" -eq 13 ] || fail "OnCalendar=$calendar: not 13 times: $months"
  previous=""
  while read -r month; do
    if [ -n "$previous" ]; then
      expected=$(date -u -d "$previous-01 +1 month" +%Y-%m)
      [ "$month" = "$expected" ] || fail "OnCalendar=$calendar: $month after $previous"
    fi
    previous=$month
  done <<<"$months"
  [ "$(unit_value "$timer" Persistent)" = true ] || fail "a month missed while down is not caught up"
  finish
  ;;

cron)
  # /etc/cron.d form: minute hour day-of-month month weekday user command.
  # Monthly: a fixed minute and hour on a day every month has, any month, any
  # weekday (a weekday field would make cron run on those days as well).
  [ "$(cron_line | wc -l)" -eq 1 ] || fail "not one cron line: $(cron_line)"
  read -r minute hour day month weekday user command <<<"$(cron_line)"
  [[ "$minute" =~ ^[0-9]+$ && "$minute" -le 59 ]] || fail "minute $minute"
  [[ "$hour" =~ ^[0-9]+$ && "$hour" -le 23 ]] || fail "hour $hour"
  [[ "$day" =~ ^[0-9]+$ && "$day" -ge 1 && "$day" -le 28 ]] || fail "day $day: not in every month"
  [ "$month" = "*" ] || fail "month $month: not every month"
  [ "$weekday" = "*" ] || fail "weekday $weekday"
  [ "$user" = "$(unit_value "$service" User)" ] ||
    fail "the cron line's user $user is not the service's"
  [ -n "$command" ] || fail "no command"
  finish
  ;;

run)
  # The scratch directory stands for the root: each absolute path in a
  # command is taken under it, the program in usr/bin, the game's directory
  # in srv/. The user file belongs to the game's user and only he may write
  # it. Here that user is the one the examples name if this machine has him,
  # and nobody otherwise; switching to him needs root.
  user=$(unit_value "$service" User)
  [ -n "$user" ] && [ "$user" != root ] || fail "the service runs as ${user:-root}"
  [ "$(unit_value "$service" Group)" = "$user" ] || fail "the service's group is not $user"
  read -r _ _ _ _ _ cron_user cron_command <<<"$(cron_line)"
  [ "$cron_user" = "$user" ] || fail "the cron line runs as $cron_user"
  if [ "$(id -u)" -eq 0 ]; then
    uid=$(id -u "$user" 2>/dev/null || id -u nobody)
    gid=$(id -g "$user" 2>/dev/null || id -g nobody)
  else
    echo "(not root: the commands run as the current user)"
    uid=$(id -u)
    gid=$(id -g)
  fi
  chmod 755 "$scratch"
  install -d -m 755 "$scratch/usr/bin"
  install -m 755 "$bin/qlzero" "$scratch/usr/bin/qlzero"
  sample="$(dirname "$0")/../userfile/QUIZLOT.USR"
  # The file as a reset leaves it: the counters at offsets 26-27, 41-42 and
  # 43-44 of each whole 45-byte record are zero; the rest, and the fragment
  # after the last whole record, are as they were.
  cp "$sample" "$scratch/expected"
  for ((record = 0; record < $(stat -c %s "$sample") / 45; record++)); do
    for offset in 26 41 43; do
      printf '\0\0' | dd of="$scratch/expected" bs=1 seek=$((record * 45 + offset)) conv=notrunc \
        status=none
    done
  done
  cmp -s "$sample" "$scratch/expected" && fail "the sample user file has no counter to reset"

  # name | the command as the example gives it | how it is started
  commands=(
    "the service|$(unit_value "$service" ExecStart)|exec"
    "the cron line|$cron_command|sh"
  )
  for entry in "${commands[@]}"; do
    IFS='|' read -r name command how <<<"$entry"
    rm -rf "$scratch/srv"
    install -d -m 755 "$scratch/srv" "$scratch/srv/bbs" "$scratch/srv/bbs/doors"
    install -d -m 700 -o "$uid" -g "$gid" "$scratch/srv/bbs/doors/quiz"
    install -m 600 -o "$uid" -g "$gid" "$sample" "$scratch/srv/bbs/doors/quiz/QUIZLOT.USR"
    read -ra words <<<"$command"
    rooted=()
    for word in "${words[@]}"; do
      [[ "$word" == /* ]] && word="$scratch$word"
      rooted+=("$word")
    done
    game_dir=""
    for word in "${words[@]:1}"; do [[ "$word" == /srv/* ]] && game_dir="$scratch$word"; done
    # systemd starts the command itself; cron hands the line to /bin/sh. Both
    # start it with no terminal and a small environment.
    if [ "$how" = sh ]; then
      start=(/bin/sh -c "${rooted[*]}")
    else
      start=("${rooted[@]}")
    fi
    as_user=()
    [ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid="$uid" --regid="$gid" --clear-groups)
    (cd / && env -i PATH=/usr/bin:/bin HOME=/ setsid -w "${as_user[@]}" "${start[@]}" \
      >"$scratch/out" 2>"$scratch/screen" </dev/null)
    status=$?
    [ "$status" -eq 0 ] || fail "$name: exit code $status"
    cmp -s "$scratch/expected" "$scratch/srv/bbs/doors/quiz/QUIZLOT.USR" ||
      fail "$name: the user file is not reset: $(cmp -l "$scratch/expected" \
        "$scratch/srv/bbs/doors/quiz/QUIZLOT.USR" | head -n 5 | tr '\n' ';')"
    [ ! -s "$scratch/out" ] || fail "$name: wrote on standard output: $(cat "$scratch/out")"
    printf -- '----- QLZERO: Quizlot User File Reset -----\nFile %s\\QUIZLOT.USR has been reset.\n' \
      "$game_dir" >"$scratch/screen.expected"
    cmp -s "$scratch/screen.expected" "$scratch/screen" ||
      fail "$name: its screen: $(cat "$scratch/screen")"
    [ "$(stat -c %u:%g:%a "$scratch/srv/bbs/doors/quiz/QUIZLOT.USR")" = "$uid:$gid:600" ] ||
      fail "$name: the user file's owner or mode changed"
  done
  finish
  ;;

*)
  echo "usage: monthly_reset_test.sh verify|timer|cron|run BIN_DIR MAN_DIR" >&2
  exit 2
  ;;
esac
