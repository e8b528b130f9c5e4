#!/usr/bin/env bash
# Builds and starts the host on its built-in stand-in Mac. Linux has no menu
# bar, so the host runs headless unless CORVANE_HEADLESS says otherwise.
# Arguments go to the host, for example --pairing-link. Ctrl-C quits it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target CorvaneApp
export CORVANE_HEADLESS="${CORVANE_HEADLESS:-1}"
exec "build/Wendrel Host.app/Contents/MacOS/CorvaneApp" "$@"
