#!/usr/bin/env bash
# Installs what is missing, builds the native preset and decodes a sample image.
# Usage: tools/sample.sh [INPUT [jp2decode options...]]  (default: a JP2 fixture, --info)
set -eu
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target jp2decode
input=${1:-../shared/fixtures/photo_97_ict_4bpp_srgb.jp2}
[ $# -gt 0 ] && shift
if [ $# -eq 0 ]; then set -- --info; fi
exec build/native/tools/jp2decode/jp2decode "$input" "$@"
