#!/usr/bin/env python3
"""Draws the station pictures of the local demo with the standard library only.

    python3 make_logos.py      # writes station.png and huge.png here

station.png is a 64x64 picture the server answers for every catalogue station's /logos/<n>.png.
huge.png is a hostile one: a PNG of a few hundred bytes whose header asks for 40000 x 40000
pixels (6.4 GB decoded), which a careful client refuses before it decodes anything.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, rows):
    """rows: bytes of each row's RGB pixels, or None for rows of one repeated colour."""
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def station():
    size = 64
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            # A warm disc with rings, on the panel colour.
            d = math.hypot(x - 31.5, y - 31.5)
            if d < 10:
                c = (232, 158, 58)
            elif d < 28 and int(d) % 6 < 2:
                c = (178, 178, 143)
            else:
                c = (47, 40, 47)
            row += bytes(c)
        rows.append(bytes(row))
    return png(size, size, rows)


def huge():
    # One row of data only: the header's size is what a decoder would allocate.
    width = height = 40000
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    data = zlib.compress(b"\x00" + b"\x00" * 3 * 64, 9)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data)
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    for name, data in (("station.png", station()), ("huge.png", huge())):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
