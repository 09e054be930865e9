#!/usr/bin/env bash
# The game installed into a scratch prefix, run the way a player runs it: it
# finds its data from the prefix, answers --version like the build's game,
# races headless, and writes only below the player's XDG home folder. The
# prefix is compared file by file before and after the runs.
#
#   installed_check.sh BUILD_DIR CMAKE SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 cmake=$2 source=$3 work=$4

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work/cwd" "$work/home"
prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"
game="$prefix/bin/rutline"

# What the desktop needs is in place: program, data, menu entry, AppStream
# data, manual page and the icon at every size, square.
[ -x "$game" ] || fail "no $game"
for f in zzzz.saf championship.series demos/sample.rldemo rabbithill/terrain.hf rabbithill/lines_novice; do
  [ -f "$prefix/share/rutline/$f" ] || fail "data file $f not installed"
done
[ ! -e "$prefix/share/rutline/rutline" ] || fail "the program was installed with the data"
desktop=("$prefix"/share/applications/*.desktop)
metainfo=("$prefix"/share/metainfo/*.metainfo.xml)
[ ${#desktop[@]} -eq 1 ] && [ -f "${desktop[0]}" ] || fail "not one desktop file: ${desktop[*]}"
[ ${#metainfo[@]} -eq 1 ] && [ -f "${metainfo[0]}" ] || fail "not one metainfo file: ${metainfo[*]}"
[ "$(basename "${desktop[0]}" .desktop)" = "$(basename "${metainfo[0]}" .metainfo.xml)" ] ||
  fail "the desktop and metainfo files have different names"
grep -qx "Categories=Game;SportsGame;" "${desktop[0]}" || fail "desktop categories"
grep -qx "Exec=rutline" "${desktop[0]}" || fail "desktop Exec"
ls "$prefix"/share/man/man6/rutline.6* >/dev/null 2>&1 || fail "no manual page"
icons=0
for dir in "$prefix"/share/icons/hicolor/*x*/; do
  size=$(basename "$dir")
  png="$dir/apps/rutline.png"
  [ -f "$png" ] || fail "no icon at $size"
  # Width and height are the 32-bit big-endian words at bytes 16 and 20.
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
  [ "$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))x$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))" = "$size" ] ||
    fail "icon $size is not $size pixels"
  icons=$((icons + 1))
done
[ "$icons" -ge 5 ] || fail "icons at only $icons sizes"
# Every screenshot the software centres are shown is one of ours.
sed -n 's|.*<image>\(.*\)</image>.*|\1|p' "${metainfo[0]}" | sed 's|.*/||' | while read -r shot; do
  [ -f "$source/docs/screenshots/$shot" ] || fail "metainfo names $shot, which docs/screenshots lacks"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "${desktop[0]}" || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli validate"
fi

snapshot() { (cd "$prefix" && find . -printf '%p %y %s %T@ %m\n' | LC_ALL=C sort); }
snapshot >"$work/before.txt"

# A clean environment: no XDG_DATA_HOME, so the home folder is
# ~/.local/share/Rutline; no RL_HOME, so the data comes from the prefix.
run() {
  (cd "$work/cwd" && env -i PATH="$PATH" HOME="$work/home" KOBL_OPTIONS= SDL_AUDIODRIVER=dummy \
    ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} "$@")
}

[ "$(run "$game" --version)" = "$("$build/game/rutline" --version)" ] ||
  fail "--version differs from the build's game: $(run "$game" --version)"

home="$work/home/.local/share/Rutline"
mkdir -p "$home"
printf 'track=rabbithill\nlaps=1\n' >"$home/config"
run "$game" --headless --race --warp --frames 20000 >"$work/race.txt" 2>&1 || {
  cat "$work/race.txt" >&2
  fail "the headless race from the installed game failed"
}
grep -Eq "Race (over|stopped) after" "$home/lastlog.txt" || fail "the race did not end: $(tail -5 "$home/lastlog.txt")"
grep -qF "$(run "$game" --version)" "$home/lastlog.txt" || fail "the log does not name the build"
# The settings are written back at shutdown, into the home folder.
[ "$(head -2 "$home/config")" != "$(printf 'track=rabbithill\nlaps=1')" ] || fail "the settings were not written back"

# With XDG_DATA_HOME set, the home folder is below it.
run env XDG_DATA_HOME="$work/xdg" "$game" --headless --frames 5 >/dev/null 2>&1 || fail "run with XDG_DATA_HOME"
[ -f "$work/xdg/Rutline/config" ] && [ -f "$work/xdg/Rutline/lastlog.txt" ] || fail "nothing in \$XDG_DATA_HOME/Rutline"

snapshot >"$work/after.txt"
diff "$work/before.txt" "$work/after.txt" >&2 || fail "the game changed its install prefix"
[ -z "$(ls -A "$work/cwd")" ] || fail "the game wrote into its working folder: $(ls -A "$work/cwd")"
rm -rf "$work"
echo "installed game OK"
