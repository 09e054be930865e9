#!/bin/bash
# Two headless games race each other through rutline-server on 127.0.0.1:
# the server takes a free port and wants a password; rider A gives it,
# rider B first gives a wrong one (refused) and then the right one; both ride
# a one-lap race (the auto pilot rides a headless game's bike), the operator
# chats to them, and the server's log shows both joins and the result. Then
# the same with --fake-loss 10 and --fake-lag 100 on both games.
#
# usage: loopback_race.sh <rutline-server> <rutline> <work dir>
# Exit 77 (skipped) when the game has no network client to join with.
set -u
SERVER=$1
GAME=$2
WORK=$3
TIMEOUT_RACE=${RL_LOOPBACK_RACE_SECONDS:-300}

if ! grep -q "Connected to server, slot" "$GAME"; then
  echo "SKIP: this game has no network client"
  exit 77
fi

rm -rf "$WORK"
mkdir -p "$WORK"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  exec 3>&- 2>/dev/null
}
trap cleanup EXIT

fail() {
  echo "FAIL ($ROUND): $*"
  for f in "$WORK/$ROUND"/*.log; do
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

# start_game <name> <port> <extra options...>: a headless game joining the
# server, its home (and log) in its own folder.
start_game() {
  local name=$1 port=$2
  shift 2
  mkdir -p "$WORK/$ROUND/$name"
  XDG_DATA_HOME="$WORK/$ROUND/$name" KOBL_OPTIONS= SDL_AUDIODRIVER=dummy \
    "$GAME" --headless --nosound --connect "rutline:127.0.0.1:$port" "$@" \
    > "$WORK/$ROUND/$name.out" 2>&1 &
  PIDS+=($!)
  echo $!
}

game_log() {
  echo "$WORK/$ROUND/$1/Rutline/lastlog.txt"
}

run_round() {
  ROUND=$1
  shift
  local fake=("$@")
  mkdir -p "$WORK/$ROUND/server"
  mkfifo "$WORK/$ROUND/console"
  "$SERVER" --home "$WORK/$ROUND/server" --port 0 --bind 127.0.0.1 --laps 1 --race-pause 600 \
    --password sesame < "$WORK/$ROUND/console" > "$WORK/$ROUND/server.log" 2>&1 &
  local server=$!
  PIDS+=($server)
  exec 3>"$WORK/$ROUND/console"
  wait_for "$WORK/$ROUND/server.log" "listening on UDP port [0-9]+" 30 || fail "the server did not start"
  local port
  port=$(grep -Eo "listening on UDP port [0-9]+" "$WORK/$ROUND/server.log" | grep -Eo "[0-9]+$")

  # A wrong password is refused.
  local wrong
  wrong=$(start_game wrong "$port" --password guess "${fake[@]}")
  wait_for "$WORK/$ROUND/server.log" "Refused .*wrong password" 30 || fail "a wrong password was not refused"
  wait_for "$(game_log wrong)" "Wrong password" 30 || fail "the game was not told its password was wrong"
  kill "$wrong" 2>/dev/null

  local start=$SECONDS
  start_game a "$port" --password sesame "${fake[@]}" > /dev/null
  local game_a=${PIDS[-1]}
  start_game b "$port" --password sesame "${fake[@]}" > /dev/null
  local game_b=${PIDS[-1]}
  # The handshake up to the join takes each game at most 5 s.
  local end=$((start + 5))
  while [ "$(grep -c '^Join: slot' "$WORK/$ROUND/server.log")" -lt 2 ]; do
    [ $SECONDS -le $end ] || fail "both games did not join within 5 s"
    sleep 0.5
  done
  # Both reach the start of one race with a place on the gate (the second
  # join starts the race over for both).
  for g in a b; do
    wait_for "$(game_log $g)" "Connected to server, slot" 60 || fail "game $g does not say it was accepted"
  done
  for g in a b; do
    wait_for "$(game_log $g)" "Race start: position ([0-9]|[1-9][0-9]|1[0-5][0-9])," 60 ||
      fail "game $g did not get a place on the gate"
  done
  echo "$ROUND: both games on the gate $((SECONDS - start)) s after they started"

  echo "say hello riders" >&3

  wait_for "$WORK/$ROUND/server.log" "^Race [0-9]+ over" "$TIMEOUT_RACE" || fail "the race did not finish"
  grep -q "^Result 1: " "$WORK/$ROUND/server.log" || fail "no result in the server's log"
  grep -q "^Result 2: " "$WORK/$ROUND/server.log" || fail "only one rider in the result"
  # Both riders' states went through the server to the other.
  grep -Eq "states relayed: [1-9][0-9]*" "$WORK/$ROUND/server.log" || fail "no states were relayed"
  # The games' own finishing orders, where they log one, match the server's.
  local order
  order=$(grep "^Result [0-9]*: slot" "$WORK/$ROUND/server.log" | sed -E 's/^(Result [0-9]+: slot [0-9]+).*/\1/')
  for g in a b; do
    local theirs
    theirs=$(grep -Eo "Result [0-9]+: slot [0-9]+" "$(game_log $g)" | tail -n 2)
    if [ -n "$theirs" ] && [ "$theirs" != "$order" ]; then
      fail "game $g finished in another order: $theirs / $order"
    fi
  done
  echo "$ROUND: race finished after $((SECONDS - start)) s"
  grep -E "^(Race [0-9]+ over|Result)" "$WORK/$ROUND/server.log"

  echo "quit" >&3
  exec 3>&-
  wait "$server"
  # The games stay up after the server goes away; ended, they write their
  # logs out whole, and those must tell that the server said goodbye.
  sleep 2
  kill "$game_a" "$game_b" 2>/dev/null
  local end=$((SECONDS + 60))
  while kill -0 "$game_a" 2>/dev/null || kill -0 "$game_b" 2>/dev/null; do
    [ $SECONDS -lt $end ] || fail "the games did not shut down"
    sleep 0.5
  done
  for g in a b; do
    grep -q "Server: hello riders" "$(game_log $g)" || fail "game $g did not get the operator's chat"
    # The goodbye is one datagram: with simulated loss it may be lost.
    if [ ${#fake[@]} -eq 0 ]; then
      grep -q "Disconnected" "$(game_log $g)" || fail "game $g was not told the server went away"
    fi
  done
}

run_round clean
run_round lossy --fake-loss 10 --fake-lag 100
echo "PASS"
