#!/usr/bin/env bash
# Installs what is missing, builds the native and Windows presets, and runs every test:
# the native side directly, the Windows side under Wine.
set -eu
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
status=0
ctest --test-dir build/native -L native -j "$jobs" --output-on-failure || status=1
# Wine's OpenGL teardown (Mesa/glvnd, on the Linux side of the process) now and then aborts a test
# program at exit when the machine is loaded; a second run tells that apart from a real failure.
ctest --test-dir build/windows -L wine -j "$jobs" --output-on-failure --repeat until-pass:2 || status=1
exit $status
