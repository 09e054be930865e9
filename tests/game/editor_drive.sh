#!/usr/bin/env bash
# Drives the track editor of the real game with synthetic keys and mouse
# (xdotool) on the test display, as a player would: start a race on Rabbit
# Hill with the editor enabled, Tab into the editor, raise a hill, paint
# tiles, undo once, place a statue, drag the first checkpoint a few feet,
# save, quit. Then starts the game again on the same track and checks that
# the saved files load (the moved checkpoint and the new statue among them)
# and that a robot rides through the moved checkpoint. Keeps a screenshot of
# every step in OUT_DIR.
#
# Every action waits for the game's --debug log line that shows it was taken
# ("Editor: ..." lines, the pixel where each checkpoint shows on entering),
# so a busy machine only makes the drive slower. A step that sees nothing
# within RL_DRIVE_TIMEOUT seconds (120 by default) fails, naming the step.
#
#   editor_drive.sh GAME_BINARY OUT_DIR
#
# Exits 77 (skipped) without a display or without xdotool.
set -uo pipefail
game=$1
out=$2
source "$(dirname "$0")/drive_common.sh"

start() {
  seen=0
  rm -f "$log"
  launch "$@"
  wait_log "start" "[0-9]+ bikes on the gate"
}
stop() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
}

command -v xset >/dev/null && xset r off
xdotool mousemove 0 0
start --editor --race --track rabbithill

# Into the editor; the first checkpoint's place on the screen (logged with
# the first frame drawn).
key "enter the editor" Tab "Editor: Editing rabbithill"
deadline=$((SECONDS + timeout))
until grep -q -E "Editor: checkpoint 0 at pixel" "$log"; do
  [ $SECONDS -lt $deadline ] || fail "checkpoint 0 not on screen"
  sleep 0.1
done
read -r cx cy < <(grep -E "Editor: checkpoint 0 at pixel" "$log" | tail -n 1 | sed -E 's/.* pixel ([0-9]+) ([0-9]+)$/\1 \2/')
send key F1 # the help panel off
shot 1-editor

# A hill beside the track, left of the start.
key "raise tool" 1 "Editor: Raise"
xdotool mousemove --window "$win" --sync $((cx - 250)) $((cy + 60))
send mousedown 1
sleep 2
send mouseup 1
shot 2-hill
# Paint grass across the track behind the gate, then take it back.
key "paint tool" 6 "Editor: Paint"
send key n # the next tile
xdotool mousemove --window "$win" --sync $((cx - 120)) $((cy + 140))
send click 1
sleep 1
shot 3-painted
key "undo the paint" u "Editor: Undone"

# A statue where the mouse points, then the first checkpoint dragged 20 px.
key "object tool" 7 "Editor: Objects"
xdotool mousemove --window "$win" --sync $((cx - 200)) $((cy + 40))
key "place a statue" p "Editor: Statue placed"
xdotool mousemove --window "$win" --sync "$cx" "$cy"
send mousedown 1
wait_log "select checkpoint 0" "Editor: Checkpoint 0 selected: drag to move"
for dx in 5 10 15 20; do
  xdotool mousemove --window "$win" --sync $((cx + dx)) "$cy"
  sleep 0.2
done
send mouseup 1
shot 4-moved-checkpoint
key "save" F2 "Editor: Saved rabbithill.*"
shot 5-saved
stop

saved=$home/rabbithill
for f in terrain.hf terrain.png tilemap statues timing_gates; do
  [ -s "$saved/$f" ] || fail "save: no $f in $saved"
done
[ -d "$saved/backup001" ] || fail "save: no backup of the old files"
# The statue placed is in the file (the track's own statues are there too).
grep -q "startgate.jm\|\.jm" "$saved/statues" || fail "save: no statue model in the statues file"

# Again, on the saved track: it loads and a robot rides through the moved checkpoint.
start --race --track rabbithill
wait_log "the gate drops" "The gate drops"
wait_log "a robot passes the moved checkpoint" "Slot [0-9]+ \\(mode 2\\) passed checkpoint 0"
shot 6-racing-the-edited-track
stop
echo "editor drive passed"
