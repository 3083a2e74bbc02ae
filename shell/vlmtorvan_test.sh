#!/usr/bin/env bash
# The vlmtorvan program's exits and what it prints: --help, bad flags (status 2, the flag
# named), --validate-content on the shipped content (0) and on broken copies (1, the file
# named), headless previews that repeat byte for byte, the scripted firing range and bot fights.
set -u
program=$1
data=$2
dir=$(mktemp -d "${VLM_TEST_TMP:-/tmp}/vlmtorvan-XXXXXX")
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $1"; [ -f "$dir/err" ] && cat "$dir/err"; exit 1; }

"$program" --help >"$dir/out" 2>"$dir/err" || fail "--help exited $?"
grep -q -- "--validate-content" "$dir/out" || fail "--help does not list --validate-content"
grep -q -- "--preview-map" "$dir/out" || fail "--help does not list --preview-map"

"$program" --frames lots 2>"$dir/err"
[ $? -eq 2 ] || fail "a bad --frames value did not exit 2"
grep -q "vlmtorvan: --frames must be a whole number" "$dir/err" || fail "the bad flag is not named"
"$program" --no-such-flag 2>"$dir/err"
[ $? -eq 2 ] || fail "an unknown flag did not exit 2"
grep -q -- "--no-such-flag" "$dir/err" || fail "the unknown flag is not named"

"$program" --validate-content --data "$data" 2>"$dir/err" || fail "the shipped content does not validate"
grep -q "vlmtorvan: maps: 3" "$dir/err" || fail "no count of maps"
grep -q "vlmtorvan: characters: 5" "$dir/err" || fail "no count of characters"
# Found without --data too (beside the program, else in the sources).
"$program" --validate-content 2>"$dir/err" || fail "content not found without --data"

cp -r "$data" "$dir/broken"
sed -i 's/"charId": 2/"charId": 7/' "$dir/broken/characters.json"
"$program" --validate-content --data "$dir/broken" 2>"$dir/err"
[ $? -eq 1 ] || fail "broken content did not exit 1"
grep -q "characters.json: characters\[2\]: charId 7 must equal its index 2" "$dir/err" || fail "the broken rule is not named"
# A broken table never starts the game either.
"$program" --headless --frames 2 --data "$dir/broken" --screenshot "$dir/never.png" 2>"$dir/err"
[ $? -eq 1 ] && [ ! -e "$dir/never.png" ] || fail "a broken table started the game"
"$program" --validate-content --data "$dir/missing" 2>"$dir/err"
[ $? -eq 1 ] || fail "a missing content folder did not exit 1"
grep -q "characters.json: file is missing" "$dir/err" || fail "the missing file is not named"

"$program" --headless --preview-map 3 --data "$data" 2>"$dir/err"
[ $? -eq 2 ] || fail "a map number out of range did not exit 2"
grep -q -- "--preview-map 3: there are 3 maps" "$dir/err" || fail "the map range is not named"

for run in a b; do
    "$program" --headless --frames 5 --seed 42 --preview-map 1 --data "$data" \
        --screenshot "$dir/$run.png" 2>"$dir/$run.err" || fail "preview run $run exited $?"
done
sed "s|$dir/b.png|$dir/a.png|" "$dir/b.err" | cmp -s - "$dir/a.err" || fail "two runs printed different lines"
cmp -s "$dir/a.png" "$dir/b.png" || fail "two runs drew different frames"
grep -q "vlmtorvan: seed 42" "$dir/a.err" || fail "the seed is not reported"
grep -q 'vlmtorvan: map 1 "skyhop"' "$dir/a.err" || fail "the map is not reported"

# The scripted firing range: every weapon, the melee strike and the grenade hit, a health
# table, and the same lines for the same seed.
for run in a b; do
    "$program" --headless --range --seed 1 --data "$data" >"$dir/range-$run.out" 2>"$dir/err" ||
        fail "range run $run exited $?"
done
cmp -s "$dir/range-a.out" "$dir/range-b.out" || fail "two range runs printed different lines"
for weapon in pistol smg shotgun sniper rocket slowgun melee grenade; do
    grep -Eq "^range: $weapon hit Dummy [ABC] [0-9]+$" "$dir/range-a.out" || fail "no $weapon hit in the range"
done
grep -q "^range: health$" "$dir/range-a.out" || fail "no health table"
grep -Eq "^range: +Dummy A +[0-9-]+ / 1000$" "$dir/range-a.out" || fail "no health of Dummy A"

# Bot fights on every map: kills are printed as lines, a score per bot at the end, and the
# same seed prints the same lines.
for map in 0 1 2; do
    for run in a b; do
        "$program" --headless --bots 4 --map $map --seed 7 --frames 1200 --data "$data" \
            >"$dir/fight-$map-$run.out" 2>"$dir/err" || fail "fight on map $map exited $?"
    done
    cmp -s "$dir/fight-$map-a.out" "$dir/fight-$map-b.out" || fail "two fights on map $map printed different lines"
    grep -Eq "^kill: " "$dir/fight-$map-a.out" || fail "nobody died in the fight on map $map"
    [ "$(grep -c "^score: " "$dir/fight-$map-a.out")" -eq 4 ] || fail "not four score lines on map $map"
done
# Practice matches on every map: 7 bots and an autoplaying player, a ranking of eight lines with
# a draw flag, and the same seed prints the same bytes (standard output and error alike).
for map in 0 1 2; do
    for run in a b; do
        "$program" --headless --practice --autoplay --map $map --bots 7 --seed 3 --duration 40 --data "$data" \
            >"$dir/practice-$map-$run.out" 2>"$dir/practice-$map-$run.err" || fail "practice on map $map exited $?"
    done
    cmp -s "$dir/practice-$map-a.out" "$dir/practice-$map-b.out" || fail "two practice matches on map $map ranked differently"
    cmp -s "$dir/practice-$map-a.err" "$dir/practice-$map-b.err" || fail "two practice matches on map $map said different lines"
    [ "$(grep -Ec '^[1-8]\. .+  [0-9]+ kills  [0-9]+ deaths  score -?[0-9]+$' "$dir/practice-$map-a.out")" -eq 8 ] ||
        fail "not eight ranking lines on map $map"
    grep -Eq '^draw: (true|false)$' "$dir/practice-$map-a.out" || fail "no draw line on map $map"
    grep -q "Player" "$dir/practice-$map-a.out" || fail "the player is not ranked on map $map"
done
# Without --autoplay the headless player stands by, and the match still ends.
"$program" --headless --practice --bots 2 --seed 1 --duration 10 --data "$data" >"$dir/idle.out" 2>"$dir/err" ||
    fail "an idle practice match exited $?"
[ "$(wc -l <"$dir/idle.out")" -eq 4 ] || fail "an idle practice match did not rank three fighters"
"$program" --headless --practice --map 9 --data "$data" 2>"$dir/err"
[ $? -eq 2 ] || fail "a practice map out of range did not exit 2"
# A seeded headless practice match saves its screenshots (the last with the scoreboard held
# open) and prints its kill feed.
"$program" --headless --practice --autoplay --seed 7 --duration 10 --frames 1000 --data "$data" \
    --screenshots 1,5,9b,16 --out "$dir/shots" >"$dir/practice.out" 2>"$dir/practice.err" ||
    fail "the practice match with screenshots exited $?"
for t in 1 5 9 16; do
    [ -s "$dir/shots/shot-${t}s.png" ] || fail "no screenshot at $t s"
done
grep -q "^vlmtorvan: feed: " "$dir/practice.err" || fail "the kill feed is not printed"
echo "ok"
