"""Prints the standard deviation of a PNG's colour samples (0..1), to tell a capture from a blank one.
Reads 8-bit, non-interlaced grey, grey+alpha, RGB and RGBA files with the standard library only."""
import struct
import sys
import zlib

def main(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        sys.exit("unsupported PNG layout")
    raw, stride = zlib.decompress(idat), width * channels
    previous, total, squares, count = bytearray(stride), 0, 0, 0
    colour_channels = 3 if channels >= 3 else 1
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        for x in range(width):
            for k in range(colour_channels):
                v = row[x * channels + k] / 255.0
                total += v
                squares += v * v
                count += 1
        previous = row
    mean = total / count
    print("%.6f" % max(0.0, squares / count - mean * mean) ** 0.5)

main(sys.argv[1])
