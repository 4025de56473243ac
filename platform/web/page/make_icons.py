#!/usr/bin/python3
"""The page's icons: four pegs of the game's colours on its dark board, as PNG files of the
sizes a browser and a phone's home screen ask for. Drawn here, at build time, with nothing
but the standard library.
    make_icons.py OUT_DIR SIZE...   writes OUT_DIR/icon-SIZE.png for each size
"""
import math
import struct
import sys
import zlib

BOARD = (12, 10, 8)
WOOD = (84, 52, 28)
PEGS = [(216, 57, 43), (233, 182, 59), (76, 175, 80), (58, 123, 213)]


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def pixel(u, v):
    """The colour at (u, v), both from 0 to 1 across the icon."""
    # A rounded wooden plate inside the maskable safe zone, on the board's dark colour.
    d = max(abs(u - 0.5), abs(v - 0.5))
    colour = BOARD
    if d < 0.40:
        colour = mix(WOOD, BOARD, max(0.0, (d - 0.30) / 0.10) * 0.6)
    for i, peg in enumerate(PEGS):
        cx = 0.36 + 0.28 * (i % 2)
        cy = 0.36 + 0.28 * (i // 2)
        r = math.hypot(u - cx, v - cy)
        if r < 0.11:
            # Lit from the top left, as the game's pegs are.
            light = max(0.0, 1 - math.hypot(u - cx + 0.035, v - cy + 0.035) / 0.11)
            colour = mix(peg, (255, 255, 255), light * light * 0.6)
            colour = mix(colour, (0, 0, 0), max(0.0, (r - 0.09) / 0.02) * 0.5)
    return colour


def png(size):
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            rows.extend(pixel((x + 0.5) / size, (y + 0.5) / size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    header = struct.pack('>IIBBBBB', size, size, 8, 2, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(bytes(rows), 9)) + chunk(b'IEND', b''))


def main():
    out = sys.argv[1]
    for size in sys.argv[2:]:
        with open(f'{out}/icon-{size}.png', 'wb') as f:
            f.write(png(int(size)))


if __name__ == '__main__':
    main()
