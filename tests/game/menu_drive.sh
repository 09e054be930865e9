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
#   menu_drive.sh GAME_BINARY OUT_DIR
#
# Exits 77 (skipped) without a display or without xdotool and ImageMagick.
set -uo pipefail
game=$1
out=$2
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }
for tool in xdotool import; do
  command -v $tool >/dev/null || { echo "no $tool: skipped"; exit 77; }
done

rm -rf "$out"
mkdir -p "$out/xdg" "$out/home"
export XDG_DATA_HOME=$out/xdg HOME=$out/home KOBL_OPTIONS= ASAN_OPTIONS=detect_leaks=0
home=$XDG_DATA_HOME/Rutline

fail() {
  echo "FAIL: $*"
  [ -f "$home/lastlog.txt" ] && tail -n 40 "$home/lastlog.txt"
  kill "$pid" 2>/dev/null
  exit 1
}
shot() { sleep 1.5; import -window root "$out/$1.png" || fail "no screenshot $1"; }
keys() {
  for k in "$@"; do
    xdotool windowfocus --sync "$win" key --delay 10 "$k" 2>/dev/null || fail "can't send $k"
    sleep 0.35
  done
}

# The pointer away from every menu row, so hovering selects nothing; no key
# auto-repeat, so a key held up by a busy machine still counts once. (On a
# machine so loaded that xdotool stalls between a key's press and release,
# the X server's test keyboard may still repeat it and the run can miss its
# menu rows: run it again on a quieter machine before suspecting the game.)
xdotool mousemove 0 0
command -v xset >/dev/null && xset r off
"$game" --debug >"$out/stdout.txt" 2>"$out/stderr.txt" &
pid=$!
win=""
for _ in $(seq 1 60); do
  win=$(xdotool search --name '^Rutline$' 2>/dev/null | head -n 1)
  [ -n "$win" ] && break
  sleep 0.5
done
[ -n "$win" ] || fail "no game window"
sleep 4
# Once more now that the window is there: a pointer over a row selects it.
xdotool mousemove --window "$win" --sync 1 1 2>/dev/null || xdotool mousemove 1 1
sleep 1
shot 1-main-menu

# New Race, Track: the third track of the chooser (after Cancel, Prev Page,
# Next Page), back to the race menu, Start. The default gates hold robots.
keys Return Down Down Return
sleep 0.5
shot 2-choose-track
keys Down Down Down Down Down Return
shot 3-new-race
keys Down Return
# The gate drops 13 to 15 s after the start; then full throttle for 4 s.
sleep 16
xdotool windowfocus --sync "$win" keydown x
sleep 4
shot 4-riding
xdotool windowfocus --sync "$win" keyup x
keys Pause
sleep 0.5
shot 5-paused

# The console (the chat key): the frame-rate display on, then closed.
keys t
xdotool windowfocus --sync "$win" type --delay 60 "/togglefps" || fail "can't type"
keys Return
shot 6-console
keys Escape

# Back to the menus and bind the throttle to W.
keys Escape
shot 7-main-menu-over-race
keys Down Down Down Down Down Down Down Return
shot 8-controls
keys Down Return
shot 9-press-a-key
keys w
shot 10-throttle-on-w

# Quit: Escape closes the menus, Escape opens the main menu again, Quit asks.
keys Escape Escape Down Down Down Down Down Down Down Down Return
shot 11-exit-confirmation
# The window may be gone before xdotool hears back.
xdotool windowfocus --sync "$win" key q 2>/dev/null || true
for _ in $(seq 1 40); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.25
done
kill -0 "$pid" 2>/dev/null && fail "the game did not quit"
wait "$pid"
code=$?
[ "$code" -eq 0 ] || fail "exit code $code: $(cat "$out/stderr.txt")"

log=$home/lastlog.txt
config=$home/config
grep -q "^throttle_key=(k)W$" "$config" || fail "throttle not saved on W: $(grep throttle_key "$config")"
grep -q "^track=sandpit$" "$config" || fail "chosen track not saved: $(grep '^track=' "$config")"
grep -q "^draw_fps=1$" "$config" || fail "the console's /togglefps was not kept: $(grep draw_fps "$config")"
grep -qi "sandpit" "$log" || fail "the log shows no sandpit race"
grep -q "Menu action" "$log" || fail "no menu actions logged"
echo "menus driven: $(ls "$out"/*.png | wc -l) screenshots in $out"
