#!/usr/bin/env bash
# install_example_test.sh BUILD_DIR SOURCE_DIR CXX: installs the built tree into a fresh prefix
# under BUILD_DIR, builds examples/chat against it (only the example is compiled), and chats on
# loopback: one client says a line, the other prints it. Also compiles every installed header
# from the prefix, links a client through the pkg-config files and builds a user of Velmora.
set -euo pipefail
build=$1 source=$2 cxx=$3
work=$build/tmp/install-example
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
if found=$(find "$prefix/include" -regextype posix-extended \
                -regex '.*/([^/]*_)?(test|fixture|stub)(_[^/]*)?\.h' | grep .); then
  echo "installed test support: $found"; exit 1
fi

# The example, as a user builds it: its own project, the prefix on CMAKE_PREFIX_PATH.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$source/examples/chat" -B "$work/chat" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" "${launcher[@]}" \
      -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/chat" -j 2

# The platform client's package, from a project that uses only it.
mkdir -p "$work/velmora-src"
cat >"$work/velmora-src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(velmora_user LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(Velmora 0.1 CONFIG REQUIRED)
add_executable(velmora_user main.cpp)
target_link_libraries(velmora_user PRIVATE Velmora::platform)
CMAKE
printf '#include "platform/protocol/velmora_time.h"\nint main() { return Velmora::UtcNowTicks() > 0 ? 0 : 1; }\n' \
  >"$work/velmora-src/main.cpp"
cmake -S "$work/velmora-src" -B "$work/velmora" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" "${launcher[@]}" \
      -DCMAKE_PREFIX_PATH="$prefix" >"$work/velmora-configure.log" || { cat "$work/velmora-configure.log"; exit 1; }
cmake --build "$work/velmora"
"$work/velmora/velmora_user"

# Every installed header compiles from the prefix (one unit including them all), with nothing
# but the pkg-config flags: a public header that needs a header left out fails here.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
all=$work/all_headers.cpp
(cd "$prefix/include/vlmtorvan" && find . -name '*.h' | sort | sed 's|^\./\(.*\)|#include "\1"|') >"$all"
read -ra flags <<<"$(pkg-config --cflags vlmnet velmora)"
"$cxx" -std=c++20 -fsyntax-only "${flags[@]}" "$all"
read -ra libs <<<"$(pkg-config --libs vlmnet)"
"$cxx" -std=c++20 "${flags[@]}" -o "$work/chat_client_pc" "$source/examples/chat/chat_client.cpp" "${libs[@]}"

# The chat, bounded: every wait below gives up after 30 s.
server_out=$work/server.out bob_out=$work/bob.out
bob_input=$work/bob.in
mkfifo "$bob_input"
server="" bob=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  [ -n "$bob" ] && kill "$bob" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

wait_for() {  # wait_for FILE TEXT [PID]: true once TEXT is in FILE; false when PID ended first
  for _ in $(seq 300); do
    grep -qF "$2" "$1" 2>/dev/null && return 0
    [ -n "${3:-}" ] && ! kill -0 "$3" 2>/dev/null && return 1
    sleep 0.1
  done
  return 1
}
# A free port: a random one, another if it is taken.
for attempt in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  "$work/chat/chat_server" "$port" >"$server_out" 2>&1 &
  server=$!
  wait_for "$server_out" "chat server on port" "$server" && break
  wait "$server" 2>/dev/null || true
  server=""
done
[ -n "$server" ] || { echo "chat_server did not start:"; cat "$server_out"; exit 1; }
expect() { wait_for "$1" "$2" || { echo "no '$2' in $1:"; cat "$1"; exit 1; }; }

"$work/chat/chat_client" "127.0.0.1:$port" Bob <"$bob_input" >"$bob_out" &
bob=$!
exec 3>"$bob_input"
expect "$bob_out" "* joined"
printf 'hello from Ann\n' | timeout 30 "$work/chat_client_pc" "127.0.0.1:$port" Ann
expect "$bob_out" "Ann: hello from Ann"
exec 3>&-  # Bob's input ends: he leaves and stops
timeout 30 tail --pid="$bob" -f /dev/null
wait "$bob"
bob=""
kill -TERM "$server"
wait "$server"
echo "example chat ran on port $port"
rm -rf "$work"  # the prefix holds every library; kept only when the test fails
