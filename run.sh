#!/usr/bin/env bash
# Installs dependencies, builds the project and runs its main job: the back-end service on
# loopback with an application secret made for this run, checked with a handshake request,
# and the game server in the foreground on port 27435 until Ctrl+C (or SIGTERM). Run without a
# terminal, it checks that both accept requests and stops.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DVLM_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"

echo
echo "Built programs (build/bin):"
ls -1 build/bin 2>/dev/null | sed 's/^/  /' || true
echo

# The back-end keeps its key, database and the client settings of this run in build/run.
state=build/run
mkdir -p "$state"
chmod 700 "$state"
export VELMORA_APP_ID=vlmtorvan
VELMORA_APP_SECRET="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
export VELMORA_APP_SECRET
build/bin/vlm-backend --host 127.0.0.1 --port 0 --db "$state/backend.db" \
  --key "$state/backend_key.pem" >"$state/backend.out" 2>"$state/backend.log" &
backend_pid=$!
stop_backend() {
  kill "$backend_pid" 2>/dev/null || true
  wait "$backend_pid" 2>/dev/null || true
}
trap stop_backend EXIT

# The first start makes the RSA key, which takes a moment.
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$state/backend.out")"
  [ -n "$port" ] && break
  kill -0 "$backend_pid" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$port" ]; then
  echo "vlm-backend did not start:" >&2
  cat "$state/backend.log" >&2
  exit 1
fi
url="http://127.0.0.1:$port/"

# Client settings for this run (owner-only: they hold the secret).
umask 077
cat >"$state/velmora.conf" <<CONF
appId = $VELMORA_APP_ID
appSecret = $VELMORA_APP_SECRET
serverUrl = $url
CONF

# Check: a token request must be answered with a token.
exec 3<>"/dev/tcp/127.0.0.1/$port"
body="action=token&version=0.4.753"
printf 'POST /server.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
  "${#body}" "$body" >&3
answer="$(timeout 10 cat <&3 || true)"
exec 3<&-
if ! grep -q '"token":"' <<<"$answer"; then
  echo "vlm-backend answered the handshake wrongly:" >&2
  echo "$answer" >&2
  exit 1
fi

echo "vlm-backend is listening on $url (handshake checked)."
echo "Client settings for this run: $state/velmora.conf; log: $state/backend.log"

# The game server runs in the foreground; Ctrl+C stops it (it saves its world), then the
# back-end.
mkdir -p build/server-data
if [ -t 0 ]; then
  echo "Starting vlm-server on port 27435 (Ctrl+C stops it and the back-end)."
  build/bin/vlm-server --root build/server-data
else
  # Not run from a terminal: start the server, check that it accepts players, and stop.
  build/bin/vlm-server --root build/server-data >build/server-data/server.log 2>&1 &
  server_pid=$!
  listening=""
  for _ in $(seq 1 50); do
    if (exec 4<>/dev/tcp/127.0.0.1/27435) 2>/dev/null; then listening=yes; break; fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  if [ -z "$listening" ]; then
    echo "vlm-server did not start:" >&2
    cat build/server-data/server.log >&2
    exit 1
  fi
  echo "vlm-server accepted connections on port 27435 (checked); stopped, as this is not a terminal."
fi
echo "Stopping vlm-backend."
