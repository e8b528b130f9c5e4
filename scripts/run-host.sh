#!/usr/bin/env bash
# Builds and starts the host on its built-in stand-in Mac.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if cmake --build build -j "$(nproc)" --target CorvaneApp 2>/dev/null && [ -x build/mac-daemon/Sources/CorvaneApp/CorvaneApp ]; then
  exec build/mac-daemon/Sources/CorvaneApp/CorvaneApp "$@"
fi
# Until the host program exists, run the end-to-end smoke instead.
echo "run-host: the host program is not built yet; running the end-to-end smoke tests instead"
cmake --build build -j "$(nproc)"
exec ctest --test-dir build --output-on-failure -L e2e
