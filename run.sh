#!/usr/bin/env bash
# Installs dependencies, builds the project and runs its main job.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DVLM_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"

echo
echo "Built programs (build/bin):"
ls -1 build/bin 2>/dev/null | sed 's/^/  /' || true
echo
echo "Libraries: $(ls build/lib 2>/dev/null | tr '\n' ' ')"
echo
echo "Run the tests with ./test.sh; see README.md for each program's options."
echo
echo "Starting vlm-server on port 27435 (Ctrl+C stops it)"
exec build/bin/vlm-server --root build/server-data
