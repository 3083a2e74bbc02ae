#!/usr/bin/env bash
# Runs vlm-server on a free loopback port: the status page answers, the administrator list
# under --root is read (its keys never logged), a port in use and a bad save interval are
# refused with a non-zero exit, and SIGTERM stops the server cleanly after saving its world.
set -u
server=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/ServerConfig"
printf 'operator-key\n' >"$dir/ServerConfig/admin.txt"

pid=""
for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    "$server" --port "$port" --udp-port 0 --http --name "Probe" --root "$dir" >"$dir/out" 2>&1 &
    pid=$!
    for _ in $(seq 50); do
        grep -q "listening" "$dir/out" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -q "listening" "$dir/out" && break
    wait "$pid" 2>/dev/null
    pid=""
done
[ -n "$pid" ] || { echo "vlm-server did not start"; cat "$dir/out"; exit 1; }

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
echo "ok"
