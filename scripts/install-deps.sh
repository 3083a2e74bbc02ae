#!/usr/bin/env bash
# Installs every Debian package the project builds and tests with. Idempotent: packages already
# present are skipped, and the package index is refreshed at most once, only when something is
# missing and cannot be installed from the current index.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libcli11-dev
  libasio-dev
  liblzma-dev xz-utils
  libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libpugixml-dev
  libcpp-httplib-dev libsqlite3-dev libpq-dev postgresql
  libboost-dev libsodium-dev
  libenet-dev
  libbox2d-dev
  libsdl2-dev libimgui-dev libstb-dev fonts-dejavu-core
  xvfb xauth
  ccache
  doxygen
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "installing: ${missing[*]}"
if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
