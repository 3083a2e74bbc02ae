#!/usr/bin/env bash
# ./run.sh on the programs already built, on a free port: serving, stopped by SIGINT, SIGTERM
# or SIGHUP it stops the game server (which saves its world) and the back-end, leaves no process
# and no held port, and exits 128 + the signal's number; a port that another process holds
# fails the check and names that process; without a display it plays a headless practice
# match, prints the ranking, stops everything and exits 0.
#   run_sh_test.sh REPOSITORY BIN_DIR
set -u
set -m  # background jobs keep SIGINT, as a command started from a terminal does
repo=$1
bin=$(realpath "$2")
dir=$(mktemp -d)
holder=""
cleanup() {
  [ -n "$holder" ] && kill -TERM "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir/build"
ln -s "$bin" "$dir/build/bin"
export VLM_RUN_NO_BUILD=1 VLM_RUN_BUILD_DIR="$dir/build"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# A TCP port nobody listens on now, below the range the system picks ports for outgoing
# connections from; UDP is checked by run.sh itself.
free_port() {
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 12000))
    listening "$p" || { echo "$p"; return; }
  done
}
# Waits (at most 60 s) until file $1 holds text $2 or process $3 ends.
wait_for() {
  for _ in $(seq 600); do
    grep -qF -- "$2" "$1" && return 0
    kill -0 "$3" 2>/dev/null || break
    sleep 0.1
  done
  grep -qF -- "$2" "$1"
}
# Waits (at most 60 s) for process $1 to end; its status, or 255 when it did not end.
wait_end() {
  for _ in $(seq 600); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && return 255
  wait "$1"
}
pid_of() { sed -n "s/.*started $1 (pid \([0-9]*\)).*/\1/p" "$2" | head -1; }

# What an earlier run left in the run's folder must not be taken for this run's back-end.
mkdir -p "$dir/build/run"
echo "vlm-backend listening on http://127.0.0.1:1/" >"$dir/build/run/backend.out"

for signal in INT TERM HUP; do
  out="$dir/run-$signal.out"
  rm -f "$dir/build/server-data/world.dat"
  for attempt in 1 2 3; do
    port=$(free_port)
    VLM_RUN_PORT=$port VLM_RUN_FOREGROUND=1 VLM_RUN_GAME=none "$repo/run.sh" </dev/null >"$out" 2>&1 &
    run=$!
    wait_for "$out" "answers on port $port" "$run" && break
    wait_end "$run"
    # Only a port that another test took meanwhile is worth another try.
    grep -q "is taken\|was taken\|cannot listen" "$out" || break
  done
  if ! grep -qF "answers on port $port" "$out"; then
    fail "SIG$signal: run.sh did not start:"
    cat "$out"
    kill -TERM "$run" 2>/dev/null
    continue
  fi
  server=$(pid_of vlm-server "$out")
  backend=$(pid_of vlm-backend "$out")
  kill "-$signal" "$run"
  wait_end "$run"
  rc=$?
  expected=$((128 + $(kill -l "$signal")))
  [ "$rc" -eq "$expected" ] || fail "SIG$signal: run.sh exited $rc, not $expected"
  for pid in "$server" "$backend"; do
    [ -n "$pid" ] || { fail "SIG$signal: no pid printed"; continue; }
    kill -0 "$pid" 2>/dev/null && { fail "SIG$signal: process $pid still runs"; kill -TERM "$pid"; }
  done
  listening "$port" && fail "SIG$signal: TCP port $port is still held"
  if command -v ss >/dev/null && [ -n "$(ss -Hlnu "( sport = :$port )")" ]; then
    fail "SIG$signal: UDP port $port is still held"
  fi
  grep -q "^Stopped" "$out" || fail "SIG$signal: the game server did not stop cleanly"
  [ -f "$dir/build/server-data/world.dat" ] || fail "SIG$signal: the world was not saved"
  [ "$failures" -eq 0 ] || cat "$out"
done

# Another process on the port: the check fails, naming it, and nothing is left running.
for attempt in 1 2 3; do
  port=$(free_port)
  "$bin/vlm-server" --port "$port" --udp-port 0 --root "$dir/holder" >"$dir/holder.out" 2>&1 &
  holder=$!
  wait_for "$dir/holder.out" "listening" "$holder" && break
  wait "$holder"
  holder=""
done
out="$dir/taken.out"
VLM_RUN_PORT=$port VLM_RUN_FOREGROUND=0 VLM_RUN_GAME=headless "$repo/run.sh" </dev/null >"$out" 2>&1 &
run=$!
wait_end "$run"
rc=$?
[ "$rc" -eq 1 ] || fail "taken port: run.sh exited $rc, not 1"
grep -q "port $port is taken by" "$out" || fail "taken port: not said"
if command -v ss >/dev/null && ss -Hlntp "( sport = :$port )" | grep -q "pid=$holder"; then
  grep -q "taken by vlm-server (pid $holder)" "$out" || fail "taken port: the holder not named"
fi
backend=$(pid_of vlm-backend "$out")
[ -n "$backend" ] && kill -0 "$backend" 2>/dev/null && fail "taken port: vlm-backend left running"
kill -0 "$holder" 2>/dev/null || fail "taken port: the other process was touched"
[ "$failures" -eq 0 ] || cat "$out"

kill -TERM "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
holder=""

# Without a display: after the checks a headless practice match prints its ranking, then
# everything stops and the status is 0.
for attempt in 1 2 3; do
  port=$(free_port)
  out="$dir/play.out"
  VLM_RUN_PORT=$port DISPLAY= WAYLAND_DISPLAY= "$repo/run.sh" </dev/null >"$out" 2>&1 &
  run=$!
  wait_end "$run"
  rc=$?
  grep -q "is taken\|was taken\|cannot listen" "$out" || break
done
[ "$rc" -eq 0 ] || fail "headless match: run.sh exited $rc, not 0"
[ "$(grep -Ec '^[1-8]\. .+ kills .+ deaths  score -?[0-9]+$' "$out")" -eq 8 ] || fail "headless match: no ranking of eight"
grep -Eq '^draw: (true|false)$' "$out" || fail "headless match: no draw line"
for name in vlm-server vlm-backend; do
  pid=$(pid_of "$name" "$out")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && fail "headless match: $name left running"
done
[ "$failures" -eq 0 ] || cat "$out"

if [ "$failures" -gt 0 ] && [ -f "$dir/build/run/backend.log" ]; then
  echo "the last back-end's log:"
  cat "$dir/build/run/backend.log"
fi
[ "$failures" -eq 0 ] && echo "ok"
exit $((failures > 0))
