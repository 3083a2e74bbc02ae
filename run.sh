#!/usr/bin/env bash
# Installs dependencies, builds the programs and runs the main job: the back-end service on
# loopback with an application secret made for this run, checked with a handshake request,
# and the game server on port 27435, checked with the game's handshake. Then it plays the
# game: with a display, a practice match in a window (you against seven bots) until you close
# it; without one, a short headless practice match of seven bots and an autoplaying player,
# printing its ranking. Afterwards it stops, unless VLM_RUN_FOREGROUND=1 asks it to serve
# until a signal (Ctrl+C, SIGTERM, SIGHUP, the terminal closing). Either way it stops what it
# started in order (the game, the game server, which saves its world, then the back-end) and
# its status says how it ended: 0 done, 1 failed, 128 + the signal's number when stopped by one.
#
# Settings (environment):
#   VLM_RUN_PORT=N         the game server's TCP and UDP port (default 27435)
#   VLM_RUN_BUILD_DIR=DIR  where the programs are built and this run keeps its files
#                          (default build)
#   VLM_RUN_NO_BUILD=1     use the programs already in DIR/bin: no install, no build
#   VLM_RUN_FOREGROUND=1   after the game, serve until a signal (default 0: stop)
#   VLM_RUN_GAME=MODE      window, headless or none (default: window with a display, else
#                          headless)
#   VLM_JOBS=N             parallel build jobs (default: one per processor)
set -euo pipefail
cd "$(dirname "$0")"

port=${VLM_RUN_PORT:-27435}
build=${VLM_RUN_BUILD_DIR:-build}
if ! [[ "$port" =~ ^[0-9]{1,5}$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
  echo "run.sh: VLM_RUN_PORT must be a port number from 1 to 65535, not '$port'" >&2
  exit 1
fi
foreground=${VLM_RUN_FOREGROUND:-0}
game=${VLM_RUN_GAME:-}
if [ -z "$game" ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then game=window; else game=headless; fi
fi
case "$game" in
  window | headless | none) ;;
  *)
    echo "run.sh: VLM_RUN_GAME must be window, headless or none, not '$game'" >&2
    exit 1
    ;;
esac
bin=$build/bin
state=$build/run
data=$build/server-data

say() { echo "run.sh: $*" 2>/dev/null || true; }
complain() { echo "run.sh: $*" >&2 2>/dev/null || true; }

# ---- What this run started, and how it stops them ----

backend_pid="" server_pid="" server_status="" game_pid=""

# Ends process $1 with SIGTERM, and with SIGKILL if it is still there after 30 s; reaps it and
# sets `stopped_status` to its status.
end_process() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  stopped_status=0
  wait "$pid" 2>/dev/null || stopped_status=$?
}

stop_everything() {
  if [ -n "$game_pid" ]; then
    say "closing vlmtorvan"
    end_process "$game_pid"
    game_pid=""
  fi
  if [ -n "$server_pid" ]; then
    say "stopping vlm-server (it saves its world)"
    end_process "$server_pid"
    server_status=$stopped_status
    server_pid=""
  fi
  if [ -n "$backend_pid" ]; then
    say "stopping vlm-backend"
    end_process "$backend_pid"
    backend_pid=""
  fi
}

on_signal() {
  set +e
  trap '' INT TERM HUP
  complain "$1: stopping what this run started"
  stop_everything
  exit "$2"
}
trap 'on_signal SIGINT 130' INT
trap 'on_signal SIGTERM 143' TERM
trap 'on_signal SIGHUP 129' HUP
trap 'stop_everything' EXIT

# Runs a command in the background, so that a signal reaches this script's trap at once; the
# command ignores the terminal's SIGINT and SIGHUP, since the trap stops it in order. Its
# output goes to file $1 and its errors to file $2 ("-": where this script's go; the same
# file: both into it).
start() {
  local out=$1 err=$2
  shift 2
  (
    trap '' INT HUP
    [ "$out" = - ] || exec >"$out"
    if [ "$err" = "$out" ]; then exec 2>&1; elif [ "$err" != - ]; then exec 2>"$err"; fi
    exec "$@"
  ) &
}
# The set-up runs in the foreground: Ctrl+C reaches it directly, and a signal sent to this
# script alone takes effect once the current step is done (nothing runs yet to be stopped).
if [ "${VLM_RUN_NO_BUILD:-0}" != 1 ]; then
  scripts/install-deps.sh
  cmake -S . -B "$build" -G Ninja -DVLM_TESTS=OFF >/dev/null
  cmake --build "$build" -j "${VLM_JOBS:-$(nproc)}"
  echo
  echo "Built programs ($bin):"
  ls -1 "$bin" 2>/dev/null | sed 's/^/  /' || true
  echo
fi
for program in vlm-backend vlm-server vlm-chat vlmtorvan; do
  if [ ! -x "$bin/$program" ]; then
    complain "$bin/$program is missing; build it (./run.sh without VLM_RUN_NO_BUILD does)"
    exit 1
  fi
done

# ---- The back-end: key, database and client settings of this run in $state ----

mkdir -p "$state"
chmod 700 "$state"
export VELMORA_APP_ID=vlmtorvan
VELMORA_APP_SECRET="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
export VELMORA_APP_SECRET
# Emptied here, not by the background start: the wait below must never read the port of an
# earlier run's back-end.
: >"$state/backend.out"
start "$state/backend.out" "$state/backend.log" "$bin/vlm-backend" --host 127.0.0.1 --port 0 \
  --db "$state/backend.db" --key "$state/backend_key.pem"
backend_pid=$!
say "started vlm-backend (pid $backend_pid)"

# The first start makes the RSA key, which takes a moment.
backend_port=""
for _ in $(seq 1 150); do
  backend_port="$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$state/backend.out")"
  [ -n "$backend_port" ] && break
  kill -0 "$backend_pid" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$backend_port" ]; then
  complain "vlm-backend did not start:"
  cat "$state/backend.log" >&2
  exit 1
fi
url="http://127.0.0.1:$backend_port/"

# Client settings for this run (owner-only: they hold the secret).
(
  umask 077
  cat >"$state/velmora.conf" <<CONF
appId = $VELMORA_APP_ID
appSecret = $VELMORA_APP_SECRET
serverUrl = $url
CONF
)

# Check: a token request must be answered with a token.
exec 3<>"/dev/tcp/127.0.0.1/$backend_port"
body="action=token&version=0.4.753"
printf 'POST /server.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
  "${#body}" "$body" >&3
answer="$(timeout 10 cat <&3 || true)"
exec 3<&-
if ! grep -q '"token":"' <<<"$answer"; then
  complain "vlm-backend answered the handshake wrongly:"
  echo "$answer" >&2
  exit 1
fi
say "vlm-backend is listening on $url (handshake checked)"
say "client settings for this run: $state/velmora.conf; log: $state/backend.log"

# ---- The game server ----

# Which process holds TCP or UDP port $1, where the system tells; a word when it does not say.
port_holder() {
  local who=""
  if command -v ss >/dev/null; then
    who="$(ss -Hlntup "( sport = :$1 )" 2>/dev/null |
      grep -o 'users:(("[^"]*",pid=[0-9]*' | sed 's/users:(("\([^"]*\)",pid=\([0-9]*\)/\1 (pid \2)/' |
      sort -u | paste -sd, - || true)"
  fi
  if [ -z "$who" ] && command -v lsof >/dev/null; then
    who="$(lsof -nP -iTCP:"$1" -sTCP:LISTEN -iUDP:"$1" -Fcp 2>/dev/null |
      paste -sd' ' - | sed 's/p\([0-9]*\) c\([^ ]*\)/\2 (pid \1)/g' || true)"
  fi
  if [ -z "$who" ] && command -v fuser >/dev/null; then
    who="$(fuser -n tcp "$1" 2>/dev/null | tr -s ' ' || true)"
    [ -n "$who" ] && who="pid$who"
  fi
  [ -n "$who" ] || who="a process the system does not name (of another user?)"
  echo "$who"
}

# Whether anything listens on TCP port $1 or holds UDP port $1.
port_taken() {
  if command -v ss >/dev/null; then
    [ -n "$(ss -Hlntu "( sport = :$1 )" 2>/dev/null)" ]
  else
    (exec 4<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
  fi
}

port_taken_message() {
  complain "port $port is taken by $(port_holder "$port"); stop that program, or run on another port with VLM_RUN_PORT=N"
}

if port_taken "$port"; then
  port_taken_message
  exit 1
fi

mkdir -p "$data"
log=$data/server.log
if [ "$foreground" = 1 ]; then
  # The server's lines go to the terminal; the check below reads none of them.
  start - - "$bin/vlm-server" --root "$data" --port "$port"
else
  start "$log" "$log" "$bin/vlm-server" --root "$data" --port "$port"
fi
server_pid=$!
say "started vlm-server (pid $server_pid) on port $port"

# Check: the server this run started must be alive and answer the game's handshake.
answered=""
for _ in $(seq 1 30); do
  kill -0 "$server_pid" 2>/dev/null || break
  if "$bin/vlm-chat" --check "127.0.0.1:$port" 2 >/dev/null 2>"$state/check.err"; then
    kill -0 "$server_pid" 2>/dev/null && answered=yes
    break
  fi
  sleep 0.3
done
if [ -z "$answered" ]; then
  if ! kill -0 "$server_pid" 2>/dev/null; then
    server_status=0
    wait "$server_pid" 2>/dev/null || server_status=$?
    server_pid=""
    complain "vlm-server did not start (status $server_status)"
    [ "$foreground" = 1 ] || cat "$log" >&2
    if port_taken "$port"; then
      port_taken_message
    elif [ "$foreground" != 1 ] && grep -q "cannot listen" "$log"; then
      complain "port $port was taken when vlm-server started; run on another port with VLM_RUN_PORT=N"
    fi
  else
    complain "vlm-server (pid $server_pid) runs but does not answer the game's handshake on port $port: $(cat "$state/check.err")"
  fi
  exit 1
fi

say "vlm-server (pid $server_pid) answered the game's handshake on port $port (checked)"

# The game: a practice match on a private server inside vlmtorvan.
if [ "$game" != none ]; then
  if [ "$game" = window ]; then
    say "opening vlmtorvan: a practice match against seven bots (close the window to stop)"
    start - - "$bin/vlmtorvan" --practice
  else
    say "playing a headless practice match: seven bots and an autoplaying player, 60 s"
    start - "$state/game.err" "$bin/vlmtorvan" --headless --practice --autoplay --duration 60
  fi
  game_pid=$!
  game_status=0
  wait "$game_pid" || game_status=$?
  game_pid=""
  if [ "$game_status" != 0 ]; then
    complain "vlmtorvan ended with status $game_status"
    [ "$game" = window ] || cat "$state/game.err" >&2
    exit 1
  fi
  say "the practice match is over"
fi

if [ "$foreground" != 1 ]; then
  say "stopping (VLM_RUN_FOREGROUND=1 would keep the game server running)"
  stop_everything
  if [ "$server_status" != 0 ]; then
    complain "vlm-server stopped with status $server_status; its log:"
    cat "$log" >&2
    exit 1
  fi
  say "stopped"
  exit 0
fi

say "vlm-server answers on port $port; Ctrl+C stops it (it saves its world), then the back-end"
server_status=0
wait "$server_pid" || server_status=$?
# Only an end of its own comes here: a signal to this script goes to its trap.
server_pid=""
complain "vlm-server ended by itself (status $server_status); stopping vlm-backend"
stop_everything
exit 1
