#!/usr/bin/env bash
# Runs vlm-server on a free loopback port: the status page answers, the administrator list
# under --root is read (its keys never logged), a port in use and a bad save interval are
# refused with a non-zero exit, SIGTERM stops the server cleanly after saving its world, without
# --root the world lives in the data folder, and log files appear only in --log-dir, never in
# the working folder.
set -u
server=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/ServerConfig"
printf 'operator-key\n' >"$dir/ServerConfig/admin.txt"

source "$(dirname "$0")/../scripts/start_listening.sh"
start_on_free_port "$dir/out" "listening" "$server" --port PORT --udp-port 0 --http --name "Probe" --root "$dir" ||
    { echo "vlm-server did not start"; cat "$dir/out"; exit 1; }
pid=$started port=$started_port

fail() { echo "$1"; kill -TERM "$pid" 2>/dev/null; cat "$dir/out"; exit 1; }

exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "cannot connect"
printf 'GET / HTTP/1.1\r\n\r\n' >&3
page=$(timeout 5 cat <&3)
exec 3<&-
[[ "$page" == *"Name: Probe"* && "$page" == *"Clients: 0"* ]] || fail "unexpected status page: $page"
grep -q "Admins: 1" "$dir/out" || fail "the administrator list under --root was not read"
grep -q "operator-key" "$dir/out" && fail "an administrator key reached the log"

"$server" --port "$port" --udp-port 0 --root "$dir/second" >/dev/null 2>"$dir/err"
rc=$?
[ "$rc" -ne 0 ] && grep -q "cannot listen" "$dir/err" || fail "a taken port was not refused (rc $rc)"

for bad in 0 -5 1.5 x; do
    "$server" --port 0 --udp-port 0 --save-interval "$bad" >/dev/null 2>"$dir/err"
    rc=$?
    [ "$rc" -eq 2 ] || fail "--save-interval $bad was not refused (rc $rc)"
done

kill -TERM "$pid"
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc after SIGTERM"
grep -q "Stopped" "$dir/out" || fail "no clean stop"
[ -f "$dir/world.dat" ] || fail "world not saved"

# Without --root the world goes to the data folder, and nothing to the working folder.
mkdir -p "$dir/cwd" "$dir/home"
(cd "$dir/cwd" && HOME="$dir/home" XDG_DATA_HOME="" exec "$server" --port "$port" --udp-port 0) \
    >"$dir/out" 2>&1 &
pid=$!
for _ in $(seq 50); do grep -q "listening" "$dir/out" && break; sleep 0.1; done
grep -q "world $dir/home/.local/share/vlm-server/world.dat" "$dir/out" || fail "not the data folder"
kill -TERM "$pid"
wait "$pid"
[ -f "$dir/home/.local/share/vlm-server/world.dat" ] || fail "world not saved in the data folder"
[ -z "$(ls -A "$dir/cwd")" ] || fail "files left in the working folder: $(ls -A "$dir/cwd")"

# An error goes to the log files only where --log-dir (or --root) puts them.
(cd "$dir/cwd" && exec "$server" --port "$port" --udp-port 0 --root "$dir/third" \
    --log-dir "$dir/logs") >"$dir/out" 2>&1 &
pid=$!
for _ in $(seq 50); do grep -q "listening" "$dir/out" && break; sleep 0.1; done
exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "cannot connect"
printf 'not the game protocol at all\n' >&3
for _ in $(seq 50); do grep -q "ERROR" "$dir/out" && break; sleep 0.1; done
exec 3<&-
kill -TERM "$pid"
wait "$pid"
grep -q "ERROR: .*Malformed" "$dir/logs/VlmNETErrors.txt" || fail "no error in --log-dir"
[ -z "$(ls -A "$dir/cwd")" ] || fail "files left in the working folder: $(ls -A "$dir/cwd")"
echo "ok"
