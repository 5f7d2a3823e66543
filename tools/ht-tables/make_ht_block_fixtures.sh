#!/usr/bin/env bash
# Writes the HT code-block fixtures of tests/Tarvo/Data/HtBlocks: small grey images (flat, noisy
# and full-range areas, widths that are not a multiple of 4, odd heights) and their single-code-block
# lossless HT codestreams made by OpenJPH's ojph_compress (no wavelet levels, one 64x64 block).
set -eu
out="$(cd "$(dirname "$0")/../.." && pwd)/tests/Tarvo/Data/HtBlocks"
mkdir -p "$out"
cd "$out"
python3 - <<'PY'
import random, struct
random.seed(5)
def pgm(name, w, h, maxval, f):
    data = bytearray()
    for y in range(h):
        for x in range(w):
            v = max(0, min(maxval, f(x, y)))
            data += bytes([v]) if maxval < 256 else struct.pack('>H', v)
    open(name, 'wb').write(b'P5\n%d %d\n%d\n' % (w, h, maxval) + data)
def mixed(maxval):
    mid = (maxval + 1) // 2
    def f(x, y):
        r = (x * 7 + y * 3) % 11
        if r < 4: return mid
        if r < 7: return mid + random.randint(-3, 3)
        if r < 9: return mid + random.randint(-40, 40) * (maxval // 255)
        return random.randint(0, maxval)
    return f
pgm('a61x37.pgm', 61, 37, 255, mixed(255))
pgm('b13x5.pgm', 13, 5, 255, mixed(255))
pgm('c64x64.pgm', 64, 64, 255, mixed(255))
pgm('d30x9.pgm', 30, 9, 65535, mixed(65535))
pgm('e3x1.pgm', 3, 1, 255, lambda x, y: [0, 255, 77][x])
PY
for f in a61x37 b13x5 c64x64 d30x9 e3x1; do
  ojph_compress -i $f.pgm -o $f.j2c -num_decomps 0 -reversible true -block_size "{64,64}" >/dev/null
done
ls -l "$out"
