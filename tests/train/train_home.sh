#!/usr/bin/env bash
# Robots for a player's own track: a track that exists only in the player's
# home folder (as the editor saves a new one) is trained by rl_train_lines
# --home, its three lines files land beside it there (no temporary file left
# over), and the game's own folder gets nothing: no new track there and the
# shipped track's lines unchanged.
#
#   train_home.sh TRAINER GAME_DIR OUT_DIR
set -euo pipefail
trainer=$1
game=$2
out=$3
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$out"
mkdir -p "$out/home/myhill"
cp -r "$game/rabbithill/." "$out/home/myhill/"
rm -f "$out/home/myhill"/lines_*
ls "$game/rabbithill"/lines_* >/dev/null 2>&1 && shipped=$(cat "$game/rabbithill"/lines_* | md5sum) || shipped=none

"$trainer" --game "$game" --home "$out/home" --track myhill --demo-only --demo-laps 1 >"$out/train.log" 2>&1 ||
  { tail -20 "$out/train.log"; fail "the trainer failed on a track in the home folder"; }

for skill in novice amateur expert; do
  [ -s "$out/home/myhill/lines_$skill" ] || fail "no lines_$skill beside the player's track"
done
[ -z "$(find "$out/home" -name '*.tmp')" ] || fail "a temporary file was left behind"
[ ! -e "$game/myhill" ] || fail "the trainer wrote into the game folder"
if [ "$shipped" != none ]; then
  [ "$(cat "$game/rabbithill"/lines_* | md5sum)" = "$shipped" ] || fail "the shipped track's lines changed"
fi
echo "lines for a home-folder track: $(wc -c <"$out/home/myhill/lines_expert") bytes of expert lines"
