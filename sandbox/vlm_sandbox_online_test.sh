#!/usr/bin/env bash
# vlm-sandbox online, as processes on free loopback ports: Hal hosts and announces his server to
# a TCP lobby (a vlm-server running lobbies only), `--list` prints it, Ann connects; each sees
# the other's figure move; Ann changes colour, and Liz, joining later, sees that colour. Then
# the refusals: a taken port, a server that is not there, a lobby that is not there, bad usage.
# Every wait is bounded; every process started here is stopped by its id.
set -u
sandbox=$1
server=$2
dir=$(mktemp -d)
source "$(dirname "$0")/../scripts/start_listening.sh"
pids=()
cleanup() {
    stop_all "${pids[@]}"
    rm -rf "$dir"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $1"
    for f in "$dir"/*.out; do echo "== $f"; cat "$f"; done
    exit 1
}

# Waits until file $1 contains the text $2; false after 15 s.
wait_for() {
    for _ in $(seq 150); do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

start_on_free_port "$dir/lobby.out" "listening" \
    "$server" --port 0 --udp-port 0 --tcp-lobby PORT --root "$dir/lobby" || fail "the lobby did not start"
lobby=$started_port
pids+=("$started")

# The online figures run in real time: 3600 frames bound each run to a minute.
run=(--headless --frames 3600)
start_on_free_port "$dir/hal.out" "hosting" "$sandbox" "${run[@]}" --demo --name Hal --host --port PORT \
    --server-name "Hal's sandbox" --lobby "127.0.0.1:$lobby" || fail "the host did not start"
port=$started_port
hal=$started
pids+=("$hal")

listed=""
for _ in $(seq 50); do
    "$sandbox" --list "127.0.0.1:$lobby" >"$dir/list.txt" 2>>"$dir/list.out"
    if grep -qF "Hal's sandbox" "$dir/list.txt"; then listed=1; break; fi
    sleep 0.2
done
[ -n "$listed" ] || fail "--list does not print the hosted server: $(cat "$dir/list.txt")"
grep -qE "^Hal's sandbox	[^	]+:$port	[0-9]+ players?$" "$dir/list.txt" ||
    fail "unexpected --list line: $(cat "$dir/list.txt")"

start_until "$dir/ann.out" "joined channel 1 as Ann" \
    "$sandbox" "${run[@]}" --demo --name Ann --connect "127.0.0.1:$port" || fail "Ann did not join"
ann=$started
pids+=("$ann")
wait_for "$dir/hal.out" "sees Ann move" || fail "Hal does not see Ann's figure move"
wait_for "$dir/ann.out" "sees Hal move" || fail "Ann does not see Hal's figure move"

wait_for "$dir/ann.out" "Ann turns #" || fail "Ann's demo did not change her colour"
colour=$(grep -o 'Ann turns #[0-9a-f]*' "$dir/ann.out" | tail -n 1 | cut -d' ' -f3)
wait_for "$dir/hal.out" "sees Ann turn $colour" || fail "Hal does not see Ann turn $colour"

start_until "$dir/liz.out" "joined channel 1 as Liz" \
    "$sandbox" "${run[@]}" --name Liz --connect "127.0.0.1:$port" || fail "Liz did not join"
liz=$started
pids+=("$liz")
wait_for "$dir/liz.out" "sees Ann turn $colour" || fail "Liz, joining late, does not see Ann's colour"
wait_for "$dir/hal.out" "Hal turns #" || fail "Hal's demo did not change his colour"
hal_colour=$(grep -o 'Hal turns #[0-9a-f]*' "$dir/hal.out" | tail -n 1 | cut -d' ' -f3)
[ "$hal_colour" != "$colour" ] || fail "Hal and Ann took the same first colour $colour"
wait_for "$dir/liz.out" "sees Hal turn $hal_colour" || fail "Liz does not see Hal's colour"
wait_for "$dir/hal.out" "Liz joins" || fail "Hal is not told that Liz joined"

# A second host on the same port is refused.
"$sandbox" --headless --frames 60 --host --port "$port" >"$dir/taken.out" 2>&1 &&
    fail "a second host on a taken port did not fail"
grep -qF "cannot host on port $port" "$dir/taken.out" || fail "no message for the taken port"

# The players leave; each run ends by itself with status 0 when stopped.
for p in "$liz" "$ann"; do
    kill -TERM "$p"
    wait "$p" || fail "a player ended with status $?"
done
wait_for "$dir/hal.out" "Ann leaves" || fail "Hal is not told that Ann left"
kill -TERM "$hal"
wait "$hal" || fail "the host ended with status $?"
pids=("${pids[0]}")

# A server that is not there and a lobby that is not there: the stopped host's port.
closed=$port
timeout 20 "$sandbox" --headless --frames 600 --connect "127.0.0.1:$closed" >"$dir/refused.out" 2>&1
[ $? -eq 1 ] || fail "connecting to nothing did not end with status 1"
timeout 20 "$sandbox" --list "127.0.0.1:$closed" >"$dir/nolobby.out" 2>&1
[ $? -eq 1 ] || fail "--list of no lobby did not end with status 1"
grep -qF "no answer from the lobby" "$dir/nolobby.out" || fail "no message for the missing lobby"

# Options of another mode, and malformed addresses, are usage errors.
for args in "--host --connect 127.0.0.1:1" "--port 5000" "--lobby 127.0.0.1:1" \
    "--connect nowhere" "--connect host:0" "--list 127.0.0.1:1 --demo"; do
    # shellcheck disable=SC2086
    "$sandbox" $args >/dev/null 2>&1
    [ $? -eq 2 ] || fail "'$args' was not refused as usage"
done
"$sandbox" --help | grep -qF -- "--connect H:P" || fail "--help does not list the options"
echo "ok"
