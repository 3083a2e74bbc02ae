#!/usr/bin/env bash
# Installs dependencies, builds into build/ and runs every test.
#   ./test.sh            normal build
#   ./test.sh --asan     ASan+UBSan build in build-asan/
#   ./test.sh --tsan     TSan build in build-tsan/
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

dir=build sanitize="" werror=OFF
for arg in "$@"; do
  case "$arg" in
    --asan) dir=build-asan sanitize=address ;;
    --tsan) dir=build-tsan sanitize=thread ;;
    --werror) werror=ON ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

jobs=${VLM_JOBS:-$(nproc)}
cmake -S . -B "$dir" -G Ninja -DVLM_TESTS=ON -DVLM_SANITIZE="$sanitize" -DVLM_WERROR="$werror" >/dev/null
cmake --build "$dir" -j "$jobs"
mkdir -p "$dir/tmp"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
