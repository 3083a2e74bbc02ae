#!/usr/bin/env bash
# Online play of the vlmtorvan program: in-process apps (--apps) that print the same ranking in
# every app and the same bytes for the same seed, the online flags' refusals, and three
# processes against one vlm-server on a free loopback port that print three identical rankings.
set -u
program=$1
server=$2
dir=$(mktemp -d "${VLM_TEST_TMP:-/tmp}/vlmtorvan-online-XXXXXX")
pid=""
trap '[ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
source "$(dirname "$0")/../scripts/start_listening.sh"
fail() { echo "FAIL: $1"; for f in "$dir"/*.err; do [ -f "$f" ] && { echo "== $f"; tail -20 "$f"; }; done; exit 1; }

# Every app's block of lines, without its "NAME: " prefix, is the same block.
same_rankings() {  # file apps places
    local blocks
    blocks=$(sed 's/^[^:]*: //' "$1" | sort | uniq -c | awk -v n="$2" '$1 != n' | wc -l)
    [ "$blocks" -eq 0 ] || return 1
    [ "$(grep -c '^[^:]*: draw: ' "$1")" -eq "$2" ] || return 1
    [ "$(grep -c "^[^:]*: $3\. " "$1")" -eq "$2" ]
}

"$program" --headless --apps 3 --casual 0 --seed 5 --duration 10 >"$dir/casual.out" 2>"$dir/casual.err" ||
    fail "--apps 3 --casual 0 exited $?"
same_rankings "$dir/casual.out" 3 8 || fail "the three apps' casual rankings differ (or lack 3 humans and 5 bots)"
grep -q "every app printed the same ranking" "$dir/casual.err" || fail "no agreement line"
"$program" --headless --apps 3 --casual 0 --seed 5 --duration 10 >"$dir/again.out" 2>"$dir/again.err"
cmp -s "$dir/casual.out" "$dir/again.out" || fail "the same seed printed other rankings"
cmp -s "$dir/casual.err" "$dir/again.err" || fail "the same seed said other things"

"$program" --headless --apps 10 --ranked 1 --seed 5 --duration 10 >"$dir/ranked.out" 2>"$dir/ranked.err" ||
    fail "--apps 10 --ranked 1 exited $?"
same_rankings "$dir/ranked.out" 10 10 || fail "the ten apps' ranked rankings differ"
grep -q "bot\|Bot" "$dir/ranked.out" && fail "a ranked match has bots"

# The host leaves mid-match: the two others finish it under a new host with one ranking.
"$program" --headless --apps 3 --casual 0 --seed 5 --duration 20 --host-leaves 8 >"$dir/leave.out" 2>"$dir/leave.err" ||
    fail "--host-leaves exited $?"
grep -q "Player1, the host, leaves the match at 8 s" "$dir/leave.err" || fail "the host did not leave"
grep -q "^Player1: " "$dir/leave.out" && fail "the app that left printed a ranking"
same_rankings "$dir/leave.out" 2 7 || fail "the two remaining apps' rankings differ (or rank more than 2 humans and 5 bots)"
grep -q "^[^:]*: 8\. \|^[^:]*: [0-9]*\. Player1 " "$dir/leave.out" && fail "the host who left is ranked"

for bad in "--casual 0 --ranked 1" "--apps 3" "--casual 9 --headless --apps 2" "--casual 0 --connect nowhere" \
           "--casual 0 --apps 2 --connect 127.0.0.1:1 --host-leaves 3" "--casual 0 --name ''" "--casual 0 --apps 101" \
           "--casual 0 --apps 1 --host-leaves 5"; do
    eval "\"$program\" $bad" >/dev/null 2>"$dir/bad.err"
    [ $? -eq 2 ] || fail "\"$bad\" did not exit 2"
done

keys="chType,chPlayer,chReadyPlayer,chBot,chMap,chStarted,botNames,botScores,botCharacters,gameStartsIn,started,gameStartTime,rankings,draw,sonPlayer,stats_*,NextWeaponSpawn*,NextPowerUpSpawn*"
start_on_free_port "$dir/server.out" "listening" "$server" --port PORT --root "$dir/server" --no-loopback-admin \
    --host-only-keys "$keys" || fail "vlm-server did not start"
pid=$started port=$started_port
# Three processes in real time: on a loaded machine one may start so late that the others have
# begun without it and it plays a match of its own, so the scene gets a second try; what differs
# is printed.
for attempt in 1 2; do
    clients=()
    for name in A B C; do
        "$program" --headless --autoplay --connect "127.0.0.1:$port" --name "$name" --casual 0 --duration 10 \
            >"$dir/$name.out" 2>"$dir/$name.err" &
        clients+=($!)
    done
    for c in "${clients[@]}"; do wait "$c" || fail "a client exited $?"; done
    cat "$dir/A.out" "$dir/B.out" "$dir/C.out" >"$dir/three.out"
    same_rankings "$dir/three.out" 3 8 && [ "$(grep -l "as its host" "$dir"/[ABC].err | wc -l)" -eq 1 ] && break
    echo "attempt $attempt: the three processes did not play one match:"
    cat "$dir/three.out"
    grep -h "host\|channel" "$dir"/[ABC].err | head -20
    [ "$attempt" -eq 2 ] && fail "the three processes' rankings differ (or not exactly one host)"
done
kill -TERM "$pid"; wait "$pid" 2>/dev/null; pid=""

# Behind a lobby: a lobby-only vlm-server and two game vlm-servers that register with it; a
# client given the lobby plays on the emptier server, and the two clients there print one ranking.
pids=()
trap '[ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done; rm -rf "$dir"' EXIT
start() {  # name args... ; sets started_port
    local name=$1; shift
    start_on_free_port "$dir/$name.log" "listening" "$server" "$@" && pids+=("$started")
}
start lobby --port 0 --udp-port 0 --tcp-lobby PORT --root "$dir/lobby" || fail "the lobby did not start"
lobby=$started_port
start arena1 --port PORT --udp-port 0 --name "Arena 1" --lobby "127.0.0.1:$lobby" --root "$dir/arena1" \
    --no-loopback-admin --host-only-keys "$keys" || fail "Arena 1 did not start"
arena1_port=$started_port
start arena2 --port PORT --udp-port 0 --name "Arena 2" --lobby "127.0.0.1:$lobby" --root "$dir/arena2" \
    --no-loopback-admin --host-only-keys "$keys" || fail "Arena 2 did not start"
# Asks the lobby (as a client that leaves at once) until it picks $1; 20 s at most.
lobby_picks() {
    for _ in $(seq 100); do
        "$program" --headless --casual 0 --lobby "127.0.0.1:$lobby" --frames 1 >/dev/null 2>"$dir/probe.err"
        grep -q "playing on \"$1\"" "$dir/probe.err" && return 0
        sleep 0.2
    done
    return 1
}
lobby_picks "Arena 1" || fail "the lobby never offered Arena 1 (both empty, first by name)"
"$program" --headless --autoplay --connect "127.0.0.1:$arena1_port" --name D --casual 0 --duration 10 \
    >"$dir/D.out" 2>"$dir/D.err" &
first=$!
lobby_picks "Arena 2" || fail "the lobby never offered Arena 2 once Arena 1 held a player"
"$program" --headless --autoplay --lobby "127.0.0.1:$lobby" --name E --casual 0 --duration 10 \
    >"$dir/E.out" 2>"$dir/E.err" || fail "the lobby's client exited $?"
wait "$first" || fail "the --connect client exited $?"
grep -q 'playing on "Arena 2"' "$dir/E.err" || fail "the lobby's client did not go to the emptier Arena 2"
[ "$(grep -c '^E: 8\. ' "$dir/E.out")" -eq 1 ] || fail "the lobby's client printed no ranking of 8"
echo "ok"
