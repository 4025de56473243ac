#!/usr/bin/env python3
"""Turns an xwd dump of a 24- or 32-bit TrueColor window into a PNG, with the standard library,
and prints how many different colours it holds (a blank window has one), then "bars" when
its first and last columns are one and the same colour (a view letterboxed left and right),
else "no-bars".

    xwd -id WINDOW -silent | app/journey/xwd_png.py OUT.png
"""
import array
import struct
import sys
import zlib


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def main():
    data = sys.stdin.buffer.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bpp, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    masks = fields[14:17]
    if bpp not in (24, 32):
        sys.exit("xwd_png: only 24 and 32 bits a pixel are handled, not %d" % bpp)
    step = bpp // 8
    start = header_size + 12 * ncolors
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    order = "little" if byte_order == 0 else "big"
    # Channels that each fill one byte of the pixel are copied by slicing, which takes a few
    # milliseconds a picture; other layouts go pixel by pixel.
    offsets = [shift // 8 if order == "little" else step - 1 - shift // 8
               for shift in shifts]
    aligned = all(shift % 8 == 0 and mask >> shift == 0xFF for mask, shift in zip(masks, shifts))
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        out = bytearray(width * 3)
        if aligned:
            for c in range(3):
                out[c::3] = line[offsets[c]::step]
        else:
            for x in range(width):
                p = int.from_bytes(line[x * step:(x + 1) * step], order)
                for c in range(3):
                    out[3 * x + c] = (p & masks[c]) >> shifts[c]
        rows.append(bytes(out))
    with open(sys.argv[1], "wb") as f:
        f.write(png(width, height, rows))
    # Colours counted as 32-bit numbers: each pixel's three bytes and a zero.
    wide = bytearray(width * height * 4)
    flat = b"".join(rows)
    for c in range(3):
        wide[c::4] = flat[c::3]
    colours = set(array.array("I", bytes(wide)))
    edges = {row[0:3] for row in rows} | {row[-3:] for row in rows}
    print(len(colours), "bars" if len(edges) == 1 else "no-bars")


if __name__ == "__main__":
    main()
