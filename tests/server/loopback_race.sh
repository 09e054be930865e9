#!/bin/bash
# Headless games race each other through rutline-server on 127.0.0.1. Four
# scenes run at once, each with its own server on a free port:
#
#  clean  the server wants a password; a game giving a wrong one is refused
#         and ends on its own; games A and B give the right one and ride one
#         lap (the auto pilot rides a headless game's bike). The operator and
#         A chat; each game sees the other's bike move; the finishing order
#         each game logs is the server's.
#  lossy  the same with --fake-loss 10 and --fake-lag 100 on both games.
#  gone   a racing game whose server quits (saying goodbye) ends on its own.
#  silent a racing game whose server dies without a word ends on its own once
#         the server has been silent too long.
#
# usage: loopback_race.sh <rutline-server> <rutline> <work dir>
# Exit 77 (skipped) when the game has no network client to join with.
set -u
SERVER=$1
GAME=$2
WORK=$3
TIMEOUT_RACE=${RL_LOOPBACK_RACE_SECONDS:-240}
# The race is on a course made here: a shipped track whose lap ends at its
# sixth gate (about 850 ft, well under a minute for the auto pilot), and the
# gate drops soon after the riders joined.
BASE_TRACK=sandpit
LAP_GATES="0 1 2 3 4 5"
TRACK=shortlap
COUNTDOWN=8
EXIT_SERVER_GONE=2 # a headless --race game that lost its server

if ! grep -q "Connected to server, slot" "$GAME"; then
  echo "SKIP: this game has no network client"
  exit 77
fi

rm -rf "$WORK"
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd) # the links below need whole paths

# The short course: the base track's files (linked) with its own timing
# gates and name. Every home (the servers' and the games') links it in.
COURSE="$WORK/$TRACK"
BASE="$(cd "$(dirname "$GAME")" && pwd)/$BASE_TRACK"
[ -f "$BASE/timing_gates" ] || { echo "FAIL: no track $BASE"; exit 1; }
# Without its lines the auto pilot only walks its bike from gate to gate.
ls "$BASE"/lines_* > /dev/null 2>&1 || { echo "FAIL: no robot lines in $BASE (build rl_game_lines)"; exit 1; }
mkdir -p "$COURSE"
for f in "$BASE"/*; do ln -s "$f" "$COURSE/"; done
rm "$COURSE/timing_gates" "$COURSE/desc" "$COURSE"/lines_*
awk -v lap="$LAP_GATES" '/^(firstlap|normallap):/ { print; print lap; skip = 1; next }
  skip && /^[0-9 ]+$/ { next } { skip = 0; print }' "$BASE/timing_gates" > "$COURSE/timing_gates"
grep -q "^firstlap:" "$COURSE/timing_gates" || { echo "FAIL: the base track's gates have no lap list"; exit 1; }
# The robots' lines keep the rows of the sections left: a lines file has a
# row per section of the first lap, then one per section of a normal lap;
# each row is its slot count, then per slot a header (points first) and its
# points.
BASE_LAP_SECTIONS=$(awk '/^firstlap:/ { getline; print NF; exit }' "$BASE/timing_gates")
keep=""
for g in $LAP_GATES; do keep="$keep $g"; done
for g in $LAP_GATES; do keep="$keep $((BASE_LAP_SECTIONS + g))"; done
for f in "$BASE"/lines_*; do
  awk -v keep="$keep" '
    BEGIN { n = split(keep, k, " "); for (i = 1; i <= n; i++) wanted[k[i]] = 1 }
    NR == 1 { print $1, n; row = -1; next }
    need == 0 && slots == 0 { row++; slots = $1; out = (row in wanted); if (out) print; next }
    need == 0 { need = $1; slots--; if (out) print; next }
    { need--; if (out) print }' "$f" > "$COURSE/$(basename "$f")"
  [ "$(head -n 1 "$f" | cut -d" " -f2)" = $((2 * BASE_LAP_SECTIONS)) ] ||
    { echo "FAIL: $f is not laid out as this test expects"; exit 1; }
done
printf 'Short Lap\nThe first gates of %s, one short lap for the network test.\n' "$BASE_TRACK" > "$COURSE/desc"

# The helpers below run inside one scene's subshell: SCENE names it, PIDS
# holds what it started.
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
}

fail() {
  echo "FAIL ($SCENE): $*"
  for f in "$WORK/$SCENE"/*.log "$WORK/$SCENE"/*/Rutline/lastlog.txt; do
    [ -f "$f" ] || continue
    echo "---- $f"
    tail -n 40 "$f"
  done
  exit 1
}

# wait_for <file> <regex> <seconds>: true once a line of the file matches.
wait_for() {
  local end=$((SECONDS + $3))
  while [ $SECONDS -lt $end ]; do
    grep -Eq "$2" "$1" 2>/dev/null && return 0
    sleep 0.5
  done
  return 1
}

# wait_exit <pid> <seconds>: EXIT_CODE becomes the process's exit code once
# it ended on its own, or "running" after the time.
wait_exit() {
  local end=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null; do
    if [ $SECONDS -ge $end ]; then
      EXIT_CODE=running
      return
    fi
    sleep 0.5
  done
  wait "$1"
  EXIT_CODE=$?
}

# start_server <options...>: the scene's server on a free port of 127.0.0.1,
# its console on file descriptor 3; sets SERVER_PID and PORT.
start_server() {
  mkdir -p "$WORK/$SCENE/server"
  ln -s "$COURSE" "$WORK/$SCENE/server/$TRACK"
  mkfifo "$WORK/$SCENE/console"
  "$SERVER" --home "$WORK/$SCENE/server" --port 0 --bind 127.0.0.1 --track "$TRACK" --laps 1 \
    --countdown "$COUNTDOWN" --race-pause 600 "$@" < "$WORK/$SCENE/console" > "$WORK/$SCENE/server.log" 2>&1 &
  SERVER_PID=$!
  PIDS+=("$SERVER_PID")
  exec 3>"$WORK/$SCENE/console"
  wait_for "$WORK/$SCENE/server.log" "listening on UDP port [0-9]+" 30 || fail "the server did not start"
  PORT=$(grep -Eo "listening on UDP port [0-9]+" "$WORK/$SCENE/server.log" | grep -Eo "[0-9]+$")
}

# start_game <name> <options...>: a headless game riding one race on the
# scene's server, its home (and log) in its own folder; sets GAME_PID.
start_game() {
  local name=$1
  shift
  mkdir -p "$WORK/$SCENE/$name/Rutline"
  ln -s "$COURSE" "$WORK/$SCENE/$name/Rutline/$TRACK"
  XDG_DATA_HOME="$WORK/$SCENE/$name" KOBL_OPTIONS= SDL_AUDIODRIVER=dummy \
    "$GAME" --headless --nosound --race --connect "rutline:127.0.0.1:$PORT" "$@" \
    > "$WORK/$SCENE/$name.out" 2>&1 &
  GAME_PID=$!
  PIDS+=("$GAME_PID")
}

game_log() {
  echo "$WORK/$SCENE/$1/Rutline/lastlog.txt"
}

slot_of() {
  grep -Eo "Connected to server, slot [0-9]+" "$(game_log "$1")" | tail -n 1 | grep -Eo "[0-9]+$"
}

# The race of two games; the options go to both.
race_scene() {
  SCENE=$1
  shift
  local fake=("$@")
  trap cleanup EXIT
  start_server --password sesame
  local log="$WORK/$SCENE/server.log"

  # A wrong password is refused, and that game's run ends on its own as one
  # that did not race.
  start_game wrong --password guess "${fake[@]}"
  local wrong=$GAME_PID
  wait_for "$log" "Refused .*wrong password" 30 || fail "a wrong password was not refused"

  local start=$SECONDS
  start_game a --password sesame --console-line "hello from a" "${fake[@]}"
  local game_a=$GAME_PID
  start_game b --password sesame "${fake[@]}"
  local game_b=$GAME_PID
  # The handshake up to the join takes each game at most 5 s.
  local end=$((start + 5))
  while [ "$(grep -c '^Join: slot' "$log")" -lt 2 ]; do
    [ $SECONDS -le $end ] || fail "both games did not join within 5 s"
    sleep 0.5
  done
  for g in a b; do
    wait_for "$(game_log $g)" "Race start: position ([0-9]|[1-9][0-9]|1[0-5][0-9])," 60 ||
      fail "game $g did not get a place on the gate"
  done
  echo "$SCENE: both games on the gate $((SECONDS - start)) s after they started"
  echo "say hello riders" >&3

  wait_for "$log" "^Race [0-9]+ over" "$TIMEOUT_RACE" || fail "the race did not finish"
  grep -q "^Result 2: " "$log" || fail "not both riders in the server's result"
  grep -Eq "states relayed: [1-9][0-9]*" "$log" || fail "no states were relayed"
  # Each game ends by itself once it has the results of the race it rode.
  for g in a b; do
    local pid=$game_a
    [ $g = b ] && pid=$game_b
    wait_exit "$pid" 60
    [ "$EXIT_CODE" = 0 ] || fail "game $g did not end on its own after the race (exit: $EXIT_CODE)"
  done
  echo "$SCENE: race finished, both games ended $((SECONDS - start)) s after they started"
  grep -E "^(Race [0-9]+ over|Result)" "$log"

  # The same finishing order from all three.
  local order
  order=$(grep -Eo "^Result [0-9]+: slot [0-9]+" "$log")
  for g in a b; do
    local theirs
    theirs=$(grep -Eo "Result [0-9]+: slot [0-9]+" "$(game_log $g)")
    [ "$theirs" = "$order" ] || fail "game $g finished in another order: [$theirs] / [$order]"
  done

  # Each saw the other's bike move: states came in, and the bike drawn from
  # them went a good way round the course.
  local slot_a slot_b
  slot_a=$(slot_of a)
  slot_b=$(slot_of b)
  for pair in "a $slot_b" "b $slot_a"; do
    set -- $pair
    local line
    line=$(grep -E "Remote rider slot $2: " "$(game_log "$1")" | tail -n 1)
    [ -n "$line" ] || fail "game $1 did not report on rider $2"
    echo "$SCENE: game $1: ${line#*] }"
    local states path far
    states=$(echo "$line" | sed -E 's/.*: ([0-9]+) states received.*/\1/')
    path=$(echo "$line" | sed -E 's/.*drawn ([0-9]+) ft along.*/\1/')
    far=$(echo "$line" | sed -E 's/.* ([0-9]+) ft from where.*/\1/')
    [ "$states" -ge 32 ] || fail "game $1 got $states states of rider $2"
    [ "$path" -ge 300 ] || fail "game $1 saw rider $2 go only $path ft"
    [ "$far" -ge 100 ] || fail "game $1 saw rider $2 get only $far ft away from its start"
  done

  # Chat both ways through the server: the operator's to both games, A's
  # relayed to B.
  for g in a b; do
    grep -q "Server: hello riders" "$(game_log $g)" || fail "game $g did not get the operator's chat"
  done
  grep -Eq "^Chat $slot_a '.*': hello from a$" "$log" || fail "the server did not get A's chat"
  grep -Eq "\] .+: hello from a$" "$(game_log b)" || fail "game B did not get A's chat"

  wait_exit "$wrong" 30
  [ "$EXIT_CODE" = $EXIT_SERVER_GONE ] ||
    fail "the refused game did not end as one that did not race (exit: $EXIT_CODE)"
  grep -q "Wrong password" "$(game_log wrong)" || fail "the refused game was not told its password was wrong"

  echo "quit" >&3
  wait "$SERVER_PID"
}

# A racing game loses its server: it says goodbye ("quit") or dies silently
# (kill -9).
gone_scene() {
  SCENE=$1
  local how=$2
  trap cleanup EXIT
  start_server
  start_game c
  local game=$GAME_PID
  wait_for "$(game_log c)" "Race start: position ([0-9]|[1-9][0-9]|1[0-5][0-9])," 60 ||
    fail "the game did not get a place on the gate"
  # The game's log reaches the disk in pieces: the race clock follows the
  # start within a moment.
  sleep 2
  local message
  if [ "$how" = quit ]; then
    echo "quit" >&3
    message="Disconnected"
  else
    kill -9 "$SERVER_PID"
    wait "$SERVER_PID" 2> /dev/null
    message="Server not responding"
  fi
  local start=$SECONDS
  wait_exit "$game" 40
  [ "$EXIT_CODE" = $EXIT_SERVER_GONE ] || fail "the game did not end as one that lost its server (exit: $EXIT_CODE)"
  grep -q "$message" "$(game_log c)" || fail "the game did not say \"$message\""
  grep -q "Not connected to a server: the run ends" "$(game_log c)" || fail "the game did not say why it ended"
  echo "$SCENE: the game ended $((SECONDS - start)) s after its server went ($how)"
}

race_scene clean > "$WORK/clean.txt" 2>&1 &
clean=$!
race_scene lossy --fake-loss 10 --fake-lag 100 > "$WORK/lossy.txt" 2>&1 &
lossy=$!
gone_scene gone quit > "$WORK/gone.txt" 2>&1 &
gone=$!
gone_scene silent kill > "$WORK/silent.txt" 2>&1 &
silent=$!

status=0
for scene in clean lossy gone silent; do
  wait "${!scene}" || status=1
  cat "$WORK/$scene.txt"
done
[ $status = 0 ] && echo "PASS"
exit $status
