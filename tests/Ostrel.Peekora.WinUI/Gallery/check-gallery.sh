#!/bin/bash
# Runs the gallery under the Wine harness with a capture and checks that a PNG of the window came out.
set -euo pipefail
harness=$1 state=$2 exe=$3 out=$4
rm -f "$out"
bash "$harness" run "$state" "$exe" "/capture:Z:$out"
test -s "$out" || { echo "no capture written"; exit 1; }
head -c 8 "$out" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' || { echo "capture is not a PNG"; exit 1; }
echo "capture ok: $(stat -c %s "$out") bytes"
