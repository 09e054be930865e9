# Shared by the scripts that drive the real game with synthetic keys and mouse
# (xdotool) on the test display. Source it after setting `game` (the game
# binary) and `out` (the folder for logs and screenshots); it exits 77
# (skipped) without a display or without xdotool, gives the game a fresh home
# folder under $out, and defines:
#   fail MESSAGE            the log's tail, the game killed, exit 1
#   wait_log STEP PATTERN   waits for a log line matching the extended regular
#                           expression PATTERN (after the "[h:mm:ss.cc] "
#                           stamp) that comes after the last one waited for
#   shot NAME               a screenshot of the display into $out/NAME.png
#   send XDOTOOL-ARGS       xdotool on the game's window, focused first
#   key STEP KEY PATTERN    one key, then the log line that shows it was taken
#   launch GAME-ARGS        starts the game with --debug and finds its window
# A step that sees nothing within RL_DRIVE_TIMEOUT seconds (120 by default)
# fails, naming the step. Without ImageMagick's import the drive and its
# checks run, but no screenshots are kept.
timeout=${RL_DRIVE_TIMEOUT:-120}
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "no xdotool: skipped"; exit 77; }
screenshots=true
command -v import >/dev/null || { screenshots=false; echo "no ImageMagick import: no screenshots"; }

rm -rf "$out"
mkdir -p "$out/xdg" "$out/home"
export XDG_DATA_HOME=$out/xdg HOME=$out/home KOBL_OPTIONS= ASAN_OPTIONS=detect_leaks=0
home=$XDG_DATA_HOME/Rutline
log=$home/lastlog.txt
pid=""
win=""

fail() {
  echo "FAIL: $*"
  [ -f "$log" ] && grep -v "Can't open texture" "$log" | tail -n 40 && echo "FAIL: $*"
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit 1
}

# Lines of the log already looked at: each wait reads only what came after.
seen=0
wait_log() {
  local step=$1 pattern=$2 deadline=$((SECONDS + timeout)) n
  while :; do
    if [ -f "$log" ]; then
      n=$(tail -n +$((seen + 1)) "$log" | grep -n -m 1 -E "^\[[0-9:.]+\] ($pattern)\$" | cut -d: -f1)
      if [ -n "$n" ]; then
        seen=$((seen + n))
        return 0
      fi
    fi
    kill -0 "$pid" 2>/dev/null || fail "$step: the game ended while waiting for '$pattern'"
    [ $SECONDS -lt $deadline ] || fail "$step: no '$pattern' in the log after ${timeout} s"
    sleep 0.1
  done
}

# The screen is drawn a frame or two after the log line; the screenshot waits
# a moment for it (its content is for people to look at, not checked).
shot() {
  $screenshots || return 0
  sleep 1
  import -window root "$out/$1.png" || fail "no screenshot $1"
}
send() { xdotool windowfocus --sync "$win" "$@" 2>/dev/null || fail "can't send $*"; }
key() { send key --delay 10 "$2"; wait_log "$1" "$3"; }

launch() {
  "$game" --debug "$@" >"$out/stdout.txt" 2>"$out/stderr.txt" &
  pid=$!
  win=""
  local deadline=$((SECONDS + timeout))
  while [ -z "$win" ] && [ $SECONDS -lt $deadline ]; do
    kill -0 "$pid" 2>/dev/null || fail "start: the game ended: $(cat "$out/stderr.txt")"
    win=$(xdotool search --name '^Rutline$' 2>/dev/null | head -n 1)
    [ -n "$win" ] || sleep 0.5
  done
  [ -n "$win" ] || fail "start: no game window after ${timeout} s"
}
