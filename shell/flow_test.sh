#!/usr/bin/env bash
# The scripted flows of shell/flows against a real vlm-backend on loopback (a port the system
# picks, a fresh database): each must pass. A flow's first line may name options of its own.
#   flow_test.sh VLMTORVAN VLM_BACKEND DATA_DIR FLOW...
set -u
program=$1 backend=$2 data=$3
shift 3
dir=$(mktemp -d "${VLM_TEST_TMP:-/tmp}/vlmtorvan-flow-XXXXXX")
backend_pid=""
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  if [ -n "$backend_pid" ]; then
    kill -TERM "$backend_pid" 2>/dev/null
    wait "$backend_pid" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "flow_test: $*" >&2; [ -f "$dir/game.err" ] && tail -40 "$dir/game.err" >&2; exit 1; }

export VELMORA_APP_ID=vlmtorvan
VELMORA_APP_SECRET="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
export VELMORA_APP_SECRET
"$backend" --host 127.0.0.1 --port 0 --db "$dir/backend.db" --key "$dir/key.pem" >"$dir/backend.out" 2>"$dir/backend.err" &
backend_pid=$!
port=""
for _ in $(seq 1 300); do
  port="$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$dir/backend.out")"
  [ -n "$port" ] && break
  kill -0 "$backend_pid" 2>/dev/null || fail "vlm-backend did not start: $(cat "$dir/backend.err")"
  sleep 0.1
done
[ -n "$port" ] || fail "vlm-backend did not say its port within 30 s"
printf 'appId = %s\nappSecret = %s\nserverUrl = http://127.0.0.1:%s/\n' \
  "$VELMORA_APP_ID" "$VELMORA_APP_SECRET" "$port" >"$dir/velmora.conf"
unset VELMORA_APP_ID VELMORA_APP_SECRET

# With FLOW_GAME_SERVER (a vlm-server program) the flows also have a game server, on a free port.
connect=()
if [ -n "${FLOW_GAME_SERVER:-}" ]; then
  source "$(dirname "$0")/../scripts/start_listening.sh"
  start_on_free_port "$dir/server.out" "listening" "$FLOW_GAME_SERVER" --port PORT --udp-port 0 --root "$dir/server" ||
    fail "vlm-server did not start"
  server_pid=$started
  connect=(--connect "127.0.0.1:$started_port")
fi

for flow in "$@"; do
  # A flow may name options of its own in a first line "# options: ...".
  read -r -a options <<<"$(sed -n '1s/^# options: //p' "$flow")"
  "$program" --headless --data "$data" --platform "$dir/velmora.conf" --home "$dir/home" --script "$flow" "${connect[@]}" \
    "${options[@]}" >"$dir/game.out" 2>"$dir/game.err" || fail "$(basename "$flow") failed"
  grep -q "script: passed" "$dir/game.err" || fail "$(basename "$flow"): no pass line"
  echo "flow_test: $(basename "$flow") passed"
done
