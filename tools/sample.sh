#!/usr/bin/env bash
# Installs what is missing, builds the native preset and decodes a sample image: prints what the
# decoder reads of the file and writes the decoded image as build/sample.ppm (or .pgm) to look at.
# Then builds the Windows deliverables and runs Quarnel.exe on the file under Wine: the window
# shows where a display is available (Xvfb otherwise), and build/quarnel-window.png (a capture of
# the window) and build/quarnel-thumbnail.png (Tarvo.Shell.dll's thumbnail of the file) are written.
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
build/native/tools/jp2decode/jp2decode "$input" "$@"

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target Quarnel Tarvo.Shell shellthumb
state=build/windows/sample-wine
harness=cmake/wine-harness.sh
win() { echo "Z:$(realpath -m "$1")" | sed 's|/|\\|g'; }
if [ -z "${DISPLAY:-}" ]; then bash "$harness" start "$state" >/dev/null; else
  mkdir -p "$state/home"; echo "$DISPLAY" > "$state/display"; fi
trap 'bash "$harness" stop "$state" >/dev/null 2>&1' EXIT
script=$(realpath -m "$state/sample-script.txt")
printf '%s\n' "open $(win "$input")" "navigate images" "capture $(win build/quarnel-window.png)" > "$script"
# Without a display of the user's the window closes after its capture.
[ -z "${DISPLAY:-}" ] || [ -f "$state/xvfb.pid" ] && echo "exit" >> "$script"
bash "$harness" run "$state" build/windows/bin/Quarnel.exe "$(win "$input")" "/batch:$(win "$script")"
bash "$harness" run "$state" build/windows/tools/shellthumb/shellthumb.exe "$(win build/windows/bin/Tarvo.Shell.dll)" \
  "$(win "$input")" "$(win build/quarnel-thumbnail.png)"
echo "wrote build/quarnel-window.png and build/quarnel-thumbnail.png" >&2
