# Sourced by the test scripts: starts a program in the background and waits until it says it is
# ready, on a random loopback port when it needs one. Every wait is bounded.

# start_until OUT READY COMMAND...: runs COMMAND with its output in OUT; sets `started` to its
# pid once OUT contains the text READY, else (it ended first, or 15 s passed) stops it and
# sets `started` to "" and fails.
start_until() {
    local out=$1 ready=$2
    shift 2
    "$@" >"$out" 2>&1 &
    started=$!
    for _ in $(seq 150); do
        grep -qF -- "$ready" "$out" && return 0
        kill -0 "$started" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$started" 2>/dev/null
    wait "$started" 2>/dev/null
    started=""
    return 1
}

# start_on_free_port OUT READY COMMAND...: start_until with every word PORT of COMMAND replaced
# by a random port from 20000 to 59999, in up to five tries (a port may be taken); sets
# `started_port` too.
start_on_free_port() {
    local out=$1 ready=$2
    shift 2
    for _ in 1 2 3 4 5; do
        started_port=$((20000 + RANDOM % 40000))
        local args=() arg
        for arg in "$@"; do
            if [ "$arg" = PORT ]; then args+=("$started_port"); else args+=("$arg"); fi
        done
        start_until "$out" "$ready" "${args[@]}" && return 0
    done
    started_port=""
    return 1
}

# stop_all PID...: stops each program (SIGTERM) and waits for it.
stop_all() {
    local p
    for p in "$@"; do kill -TERM "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
}
