#!/usr/bin/env bash
# Runs vlm-server as a TCP lobby alone and a second vlm-server that registers with it, on free
# loopback ports: the lobby's status page lists the game server, and no longer once it stops.
set -u
server=$1
dir=$(mktemp -d)
source "$(dirname "$0")/../scripts/start_listening.sh"
pids=()
cleanup() {
    stop_all "${pids[@]}"
    rm -rf "$dir"
}
trap cleanup EXIT

fail() { echo "$1"; cat "$dir"/*.out; exit 1; }

page() {
    exec 3<>"/dev/tcp/127.0.0.1/$lobby" || fail "cannot connect to the lobby"
    printf 'GET / HTTP/1.1\r\n\r\n' >&3
    timeout 5 cat <&3
    exec 3<&-
}

# Polls the status page until it contains $1 (at most 5 s).
wait_page() {
    for _ in $(seq 50); do
        [[ "$(page)" == *"$1"* ]] && return 0
        sleep 0.1
    done
    return 1
}

start_on_free_port "$dir/lobby.out" "listening" "$server" --port 0 --udp-port 0 --tcp-lobby PORT --http \
    --root "$dir/lobby" || fail "the lobby did not start"
lobby=$started_port
pids+=("$started")
grep -q "Game Server listening" "$dir/lobby.out" && fail "a lobby-only run started a game server"

start_on_free_port "$dir/game.out" "listening" "$server" --port PORT --udp-port 0 --name "Probe" \
    --root "$dir/game" --lobby "127.0.0.1:$lobby" || fail "the game server did not start"
game=$started
pids+=("$game")

wait_page $'Servers: 1\nPlayers: 0\n0 Probe' || fail "the lobby does not list the game server: $(page)"

kill -TERM "$game"
wait "$game"
wait_page $'Servers: 0\nPlayers: 0' || fail "the stopped game server is still listed: $(page)"

"$server" --lobby "nowhere" >/dev/null 2>"$dir/err.out" && fail "a lobby address without a port was accepted"
echo "ok"
