#!/usr/bin/env bash
# Builds and starts the host on its built-in stand-in Mac. On a desktop with a
# system tray it shows its icon and menu there; otherwise (or with
# CORVANE_HEADLESS=1) it runs headless and says why in its log.
# Arguments go to the host, for example --pairing-link. Ctrl-C quits it.
# With VORN_PLATFORM=x11 (or --platform x11) it serves the real windows of the
# Linux desktop named by DISPLAY instead of the stand-in Mac's.
# The install and build steps write to standard error, so standard output is the
# host's own: `scripts/run-host.sh --pairing-link` prints the link alone.
set -euo pipefail
cd "$(dirname "$0")/.."
# The same compiler as scripts/test.sh, unless the caller chooses another.
export CC=${CC:-clang-19} CXX=${CXX:-clang++-19}
{
  scripts/install-deps.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "$(scripts/build-jobs.sh)" --target CorvaneApp
} >&2
exec "build/Wendrel Host.app/Contents/MacOS/CorvaneApp" "$@"
