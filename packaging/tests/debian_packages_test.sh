#!/usr/bin/env bash
# debian_packages_test.sh BUILD_DIR SOURCE_DIR CXX SOVERSION: builds the installed targets as
# shared libraries for /usr in a tree of its own (BUILD_DIR/packaging, kept between runs so
# that only changes rebuild), packs them with `cpack -G DEB` and checks each package's files
# and Depends with dpkg-deb.
set -euo pipefail
build=$1 source=$2 cxx=$3 so=$4
command -v dpkg-deb >/dev/null || { echo "dpkg-deb not installed: skipped"; exit 77; }
command -v dpkg-shlibdeps >/dev/null || { echo "dpkg-shlibdeps not installed: skipped"; exit 77; }
tree=$build/packaging
jobs=${VLM_JOBS:-2}

cmake -S "$source" -B "$tree" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_SHARED_LIBS=ON -DVLM_TESTS=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >"$build/tmp/packaging-configure.log" \
  || { cat "$build/tmp/packaging-configure.log"; exit 1; }
cmake --build "$tree" -j "$jobs" --target vlmnet_objects vlmplatform vlm-server vlm-chat vlm-backend
rm -rf "$tree/packages"
(cd "$tree" && cpack -G DEB >cpack.log) || { cat "$tree/cpack.log"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
deb() {  # deb NAME: the one package file of that name
  local files=("$tree"/packages/"$1"_*.deb)
  [ -f "${files[0]}" ] || { echo "no package $1 in:"; ls "$tree/packages"; exit 1; }
  echo "${files[0]}"
}
has_file() {  # has_file NAME PATH...
  local name=$1 list; list=$(dpkg-deb -c "$(deb "$1")" | awk '{print $6}' | sed 's|^\.||')
  shift
  for path in "$@"; do grep -qx "$path" <<<"$list" || fail "$name lacks $path"; done
}
lacks_file() {  # lacks_file NAME REGEX
  local found; found=$(dpkg-deb -c "$(deb "$1")" | awk '{print $6}' | grep -E "$2" || true)
  [ -z "$found" ] || fail "$1 holds $found"
}
depends() { dpkg-deb -f "$(deb "$1")" Depends; }
depends_on() {  # depends_on NAME PACKAGE...
  local d; d=$(depends "$1")
  local name=$1; shift
  for p in "$@"; do grep -qE "(^|, )$p( |,|$)" <<<"$d" || fail "$name does not depend on $p (Depends: $d)"; done
}

runtime=libvlmtorvan$so
lib=/usr/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$tree/CMakeCache.txt")
libs=(vlmnet_wire vlmnet_server vlmnet_client vlmnet_objects vlm_engine vlm_engine_physics vlmplatform_protocol
      vlmplatform)
for name in "${libs[@]}"; do
  has_file "$runtime" "$lib/lib$name.so.$so" "$lib/lib$name.so.$so.0"
  has_file libvlmtorvan-dev "$lib/lib$name.so"
done
lacks_file "$runtime" '\.h$|\.so$|cmake|pkgconfig'
depends_on "$runtime" libc6 libstdc\\+\\+6 libcurl4 liblzma5 libfmt9 libbox2d2 libssl3
# The sonames carry the ABI version.
extract=$build/tmp/packaging-runtime
rm -rf "$extract" && dpkg-deb -x "$(deb "$runtime")" "$extract"
soname=$(objdump -p "$extract$lib/libvlmnet_wire.so.$so" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = "libvlmnet_wire.so.$so" ] || fail "libvlmnet_wire soname is '$soname'"

has_file libvlmtorvan-dev /usr/include/vlmtorvan/net/client/game_client.h \
  /usr/include/vlmtorvan/net/objects/vlm_manager.h /usr/include/vlmtorvan/platform/velmora_platform.h \
  "$lib/cmake/VlmNET/VlmNETConfig.cmake" "$lib/cmake/VlmNET/VlmNETTargets.cmake" \
  "$lib/cmake/Velmora/VelmoraConfig.cmake" "$lib/pkgconfig/vlmnet.pc" "$lib/pkgconfig/velmora.pc"
lacks_file libvlmtorvan-dev 'test|fixture|stub|physics_convert\.h|/bin/'
depends_on libvlmtorvan-dev "$runtime" libasio-dev libfmt-dev liblzma-dev libbox2d-dev nlohmann-json3-dev

has_file vlm-server /usr/bin/vlm-server /usr/bin/vlm-chat /usr/lib/systemd/system/vlm-server.service
lacks_file vlm-server 'vlm-backend|/include/|\.so'
depends_on vlm-server "$runtime" libc6
has_file vlm-backend /usr/bin/vlm-backend /usr/lib/systemd/system/vlm-backend.service
lacks_file vlm-backend 'vlm-server|/include/|\.so'
# Computed from what the program links: the database library comes with it.
depends_on vlm-backend "$runtime" libc6 libsqlite3-0
extract=$build/tmp/packaging-server
rm -rf "$extract" && dpkg-deb -x "$(deb vlm-server)" "$extract"
grep -q '^ExecStart=/usr/bin/vlm-server ' "$extract/usr/lib/systemd/system/vlm-server.service" \
  || fail "the packaged unit does not start /usr/bin/vlm-server"

for p in "$tree"/packages/*.deb; do echo "$(basename "$p"): $(dpkg-deb -f "$p" Depends)"; done
[ "$failures" -eq 0 ] || exit 1
# The packages and cpack's staging copy are large; kept only when the test fails.
rm -rf "$tree/packages" "$tree/_CPack_Packages" "$build/tmp/packaging-runtime" "$build/tmp/packaging-server"
