#!/usr/bin/env bash
# Installs what is missing, builds the native preset and decodes a sample image: prints what the
# decoder reads of the file and writes the decoded image as build/sample.ppm (or .pgm) to look at.
# Usage: tools/sample.sh [INPUT [jp2decode options...]]  (default: a JP2 fixture from ../shared)
set -eu
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target jp2decode
input=${1:-../shared/fixtures/photo_97_ict_4bpp_srgb.jp2}
[ $# -gt 0 ] && shift
if [ $# -eq 0 ]; then
  set -- --info --pnm build/sample.ppm
  echo "writing build/sample.ppm" >&2
fi
exec build/native/tools/jp2decode/jp2decode "$input" "$@"
