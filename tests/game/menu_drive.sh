#!/usr/bin/env bash
# Drives the real game through its menus from the keyboard, as a player would,
# with synthetic key events (xdotool) on the X display the tests run under:
# from the main menu choose a track and start a race with robots, ride a few
# seconds, pause, run a console command, leave to the menu, bind the
# throttle to another key by key capture, and quit through the exit
# confirmation. Then checks the exit code, the log, the saved settings (the
# binding, the track, the console's display toggle) and keeps a screenshot of
# every step.
#
# Every key waits for the game to show that it took it: with --debug the game
# logs each menu page and highlighted row, pause, the console opening and
# closing, the gate dropping and the key capture, so the drive follows the
# log instead of guessing how long a busy machine (or a sanitizer build)
# needs. A step that sees nothing within RL_DRIVE_TIMEOUT seconds (120 by
# default) fails, naming the step.
#
#   menu_drive.sh GAME_BINARY OUT_DIR
#
# Exits 77 (skipped) without a display or without xdotool. Without
# ImageMagick's import the drive and its checks run, but no screenshots are kept.
set -uo pipefail
game=$1
out=$2
source "$(dirname "$0")/drive_common.sh"
config=$home/config

# rows STEP ROW: to row ROW (from 0) of the menu shown, one key
# at a time, each row seen in the log before the next key. Should a key count
# twice (a repeat on a machine that cannot turn auto-repeat off) or the
# highlight move otherwise, it steps back: it goes by the row last logged.
menu_line="Menu '[^']*' \\([0-9]+\\), row [0-9]+"
rows() {
  local step=$1 target=$2 deadline=$((SECONDS + timeout)) row
  while :; do
    row=$(grep -E "^\[[0-9:.]+\] $menu_line\$" "$log" | tail -n 1 | sed -E 's/.* row ([0-9]+)$/\1/')
    [ "$row" = "$target" ] && return 0
    [ $SECONDS -lt $deadline ] || fail "$step: row $row, not $target, after ${timeout} s"
    seen=$(wc -l <"$log")
    if [ "$row" -lt "$target" ]; then key "$step" Down "$menu_line"; else key "$step" Up "$menu_line"; fi
  done
}

# The pointer away from every menu row, so hovering selects nothing; no key
# auto-repeat, so a key held up by a busy machine still counts once.
xdotool mousemove 0 0
command -v xset >/dev/null && xset r off
launch
# Once more now that the window is there: a pointer over a row selects it.
xdotool mousemove --window "$win" --sync 1 1 2>/dev/null || xdotool mousemove 1 1
# The title track is loaded before the menus take keys.
wait_log "start" "[0-9]+ bikes on the gate"
shot 1-main-menu

# New Race, Track: the third track of the chooser (after Cancel, Prev Page,
# Next Page), back to the race menu, Start. The default gates hold robots.
key "open New Race" Return "Menu 'New Race' \\([0-9]+\\), row 0"
rows "New Race: to Track" 2
key "open the track chooser" Return "Menu 'Choose Track' \\([0-9]+\\), row 0"
shot 2-choose-track
rows "chooser: to Sand Pit" 5
key "choose Sand Pit" Return "Menu action 3 \\(2\\)"
wait_log "back to New Race" "Menu 'New Race' \\([0-9]+\\), row [0-9]+"
shot 3-new-race
rows "New Race: to Start" 1
send key --delay 10 Return
wait_log "start the race" "Menu action 1 \\(0\\)"
wait_log "load Sand Pit" "Loading 'sandpit'"
wait_log "line up" "[0-9]+ bikes on the gate"
wait_log "wait for the gate" "The gate drops"
# Full throttle for a few seconds of riding.
send keydown x
sleep 4
shot 4-riding
send keyup x
key "pause" Pause "Paused"
shot 5-paused

# The console (the chat key): the frame-rate display on, then closed.
key "open the console" t "Console open"
send type --delay 60 "/togglefps"
key "run /togglefps" Return "FPS display ON"
shot 6-console
key "close the console" Escape "Console closed"

# Back to the menus and bind the throttle to W.
key "open the main menu over the race" Escape "Menu '[^']*' \\(0\\), row 0"
shot 7-main-menu-over-race
rows "main menu: to Controls" 7
key "open Controls" Return "Menu '[^']*' \\([0-9]+\\), row 0"
shot 8-controls
rows "Controls: to Throttle" 1
send key --delay 10 Return
wait_log "capture a key for Throttle" "Menu action 12 \\(0\\)"
wait_log "capture a key for Throttle" "Watching pots"
shot 9-press-a-key
key "press W for Throttle" w "Done watching pots"
shot 10-throttle-on-w

# Quit: Escape closes the menus, Escape opens the main menu again, Quit asks.
key "close the menus" Escape "Menus closed"
key "open the main menu again" Escape "Menu '[^']*' \\(0\\), row 0"
rows "main menu: to Quit" 8
key "choose Quit" Return "Menu '[^']*' \\([0-9]+\\), row [0-9]+"
shot 11-exit-confirmation
# The window may be gone before xdotool hears back.
xdotool windowfocus --sync "$win" key q 2>/dev/null || true
deadline=$((SECONDS + timeout))
while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.25; done
kill -0 "$pid" 2>/dev/null && fail "quit: the game did not end ${timeout} s after the exit confirmation"
wait "$pid"
code=$?
[ "$code" -eq 0 ] || fail "exit code $code: $(cat "$out/stderr.txt")"

grep -q "^throttle_key=(k)W$" "$config" || fail "throttle not saved on W: $(grep throttle_key "$config")"
grep -q "^track=sandpit$" "$config" || fail "chosen track not saved: $(grep '^track=' "$config")"
grep -q "^draw_fps=1$" "$config" || fail "the console's /togglefps was not kept: $(grep draw_fps "$config")"
grep -qi "sandpit" "$log" || fail "the log shows no sandpit race"
grep -q "Menu action" "$log" || fail "no menu actions logged"
echo "menus driven: $(ls "$out" | grep -c '\.png$') screenshots in $out"
