#!/usr/bin/env bash
# Bakes the character's built-in speech impressions again (the build never
# does): compiles scripts/bake-impressions.cpp against FreeType and writes
# ios/TethraKit/Sources/KestrinCharacter/BuiltinImpressions.json from
# DejaVu Sans Bold. Needs libfreetype-dev and fonts-dejavu-core.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"${CXX:-clang++-19}" -std=c++20 -O1 "$root/scripts/bake-impressions.cpp" $(pkg-config --cflags --libs freetype2) \
  -o "$out/bake"
"$out/bake" /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf \
  "$root/ios/TethraKit/Sources/KestrinCharacter/BuiltinImpressions.json"
