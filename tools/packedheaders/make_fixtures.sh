#!/usr/bin/env bash
# Writes the packed-header fixtures of tests/Tarvo/Data/PackedHeaders: streams of grk_compress with
# tiny tiles (3x3 samples, 4 decomposition levels) and with 37x37 tiles on an offset grid (7
# levels), PCRL, 9/7 with the ICT, SOP and EPH, several layers; rewritten by packedheaders with
# their headers in PPT or PPM and the headers that include nothing as zero-length packets. The
# reference decodes are grk_decompress's (one thread). Run from a build that has packedheaders:
#   tools/packedheaders/make_fixtures.sh build/native/tools/packedheaders/packedheaders
set -eu
tool="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
out="$(cd "$(dirname "$0")/../.." && pwd)/tests/Tarvo/Data/PackedHeaders"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - <<'PY'
import random
random.seed(7)
def ppm(name, w, h):
    data = bytearray()
    for y in range(h):
        for x in range(w):
            data += bytes([(x * 5 + y * 2) % 256, (x * y) % 256, random.randrange(256)])
    open(name, 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + data)
ppm('tiny.ppm', 40, 30)
ppm('offset.ppm', 90, 80)
PY
grk_compress -i tiny.ppm -o tiny.j2k -SOP -EPH -t 3,3 -n 4 -p PCRL -I -r 20,5,1 >/dev/null
grk_compress -i offset.ppm -o offset.j2k -SOP -EPH -t 37,37 -T 5,7 -d 11,13 -n 7 -p PCRL -I -r 20,5,1 >/dev/null
for name in tiny offset; do
  for mode in ppt ppm; do
    "$tool" "$mode" "$name.j2k" "$out/${name}_$mode.j2k" --empty
    grk_decompress -H 1 -i "$out/${name}_$mode.j2k" -o "$out/${name}_$mode.ppm" >/dev/null
  done
done
