#!/usr/bin/env bash
# vlm-sandbox's answers to a bad command line and to a machine without a display: one line that
# names the problem, status 2 for the command line and 1 for the display, 0 for --help.
set -u
sandbox=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS TEXT -- ARGS...: runs the sandbox (at most 60 s) and checks its status and that
# its stderr names TEXT.
expect() {
    local status=$1 text=$2
    shift 3
    timeout 60 "$@" >"$dir/out" 2>"$dir/err"
    local rc=$?
    [ "$rc" -eq "$status" ] || fail "$* exited $rc, not $status"
    grep -qF -- "$text" "$dir/err" || fail "$*: no '$text' in: $(cat "$dir/err")"
}

expect 2 "vlm-sandbox: unknown option --bogus" -- "$sandbox" --bogus
expect 2 "--frames needs a whole number from 0 to 1000000, not 'many'" -- "$sandbox" --frames many
expect 2 "--width needs a value" -- "$sandbox" --width
expect 2 "--connect needs HOST:PORT" -- "$sandbox" --connect nowhere
expect 2 "--language is English or Turkish, not 'Klingon'" -- "$sandbox" --language Klingon
expect 2 "--port goes with --host" -- "$sandbox" --port 5127
expect 2 "use --host or --connect, not both" -- "$sandbox" --host --connect 127.0.0.1:5127

timeout 60 "$sandbox" --help >"$dir/out" 2>&1 || fail "--help exited $?"
grep -q -- "--language" "$dir/out" || fail "--help does not list --language"

# No display: no X or Wayland server to talk to (where no graphics card could show a window
# on the console either), and a video driver that does not exist.
no_window="cannot open a window"
one_line() { [ "$(wc -l <"$dir/err")" -eq 1 ] || fail "not one line: $(cat "$dir/err")"; }
if ! ls /dev/dri/card* >/dev/null 2>&1; then
    expect 1 "$no_window (no display); --headless plays off screen" -- \
        env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$sandbox" --frames 30
    one_line
fi
expect 1 "$no_window" -- env SDL_VIDEODRIVER=unusable "$sandbox" --frames 30
one_line

[ "$failures" -eq 0 ] && echo "ok"
exit $((failures > 0))
