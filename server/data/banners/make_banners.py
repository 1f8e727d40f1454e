#!/usr/bin/env python3
"""Draws the two 468x60 banners of the local demo with the standard library only.

    python3 make_banners.py      # writes tunemark-animated.gif and tunemark-listen.jpg here

The GIF is animated (a light sweeping over the word mark, looping); the JPEG is a still
baseline JPEG. Both encoders are minimal and written for these pictures: one global palette for
the GIF, no chroma subsampling and the usual quality-75 tables for the JPEG.
"""
import math
import os
import struct

W, H = 468, 60
HERE = os.path.dirname(os.path.abspath(__file__))

# 5x7 capitals, one string of five "#"/"." cells per row.
FONT = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "Y": ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}


def text_cells(text, x0, y0, scale):
    """(x, y, column of the glyph) of every lit pixel of the text."""
    for i, ch in enumerate(text):
        for row, bits in enumerate(FONT[ch]):
            for col, bit in enumerate(bits):
                if bit != "#":
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        yield x0 + (i * 6 + col) * scale + dx, y0 + row * scale + dy, i


# ---------------------------------------------------------------- GIF

def lzw(indices, min_code_size):
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out, bitbuf, nbits = bytearray(), 0, 0
    size = min_code_size + 1

    def emit(code):
        nonlocal bitbuf, nbits
        bitbuf |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bitbuf & 0xFF)
            bitbuf >>= 8
            nbits -= 8

    table = {(i,): i for i in range(clear)}
    nxt = end + 1
    emit(clear)
    prefix = (indices[0],)
    for px in indices[1:]:
        candidate = prefix + (px,)
        if candidate in table:
            prefix = candidate
            continue
        emit(table[prefix])
        if nxt < 4096:
            table[candidate] = nxt
            nxt += 1
            if nxt > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            nxt, size = end + 1, min_code_size + 1
        prefix = (px,)
    emit(table[prefix])
    emit(end)
    if nbits:
        out.append(bitbuf & 0xFF)
    return bytes(out)


def gif_frames():
    # Palette: 0-63 a dark blue-to-violet ramp, 64-127 the letters' lit ramp, 128 white.
    palette = [(20 + i // 2, 16 + i // 4, 60 + i) for i in range(64)]
    palette += [(150 + i, 140 + i, 60 + i // 2) for i in range(64)]
    palette += [(255, 255, 255)] + [(0, 0, 0)] * 127
    word = "TUNEMARK"
    tag = "LISTEN LOCAL"
    frames = []
    for f in range(8):
        px = [0] * (W * H)
        for y in range(H):
            for x in range(W):
                px[y * W + x] = min(63, (x * 48) // W + (y * 16) // H)
        for x, y, glyph in text_cells(word, 16, 9, 6):
            glow = 63 if glyph == f else 20
            px[y * W + x] = 64 + glow
        for x, y, _ in text_cells(tag, 318, 24, 2):
            px[y * W + x] = 128
        frames.append(px)
    return palette, frames


def write_gif(path):
    palette, frames = gif_frames()
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", W, H, 0xF7, 0, 0)  # global table of 256 colours
    for r, g, b in palette:
        data += bytes((r, g, b))
    data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for px in frames:
        data += b"\x21\xf9\x04\x00" + struct.pack("<H", 40) + b"\x00\x00"  # 0.4 s a frame
        data += b"\x2c" + struct.pack("<HHHHB", 0, 0, W, H, 0)
        data += b"\x08"
        packed = lzw(px, 8)
        for i in range(0, len(packed), 255):
            block = packed[i:i + 255]
            data += bytes((len(block),)) + block
        data += b"\x00"
    data += b"\x3b"
    with open(path, "wb") as f:
        f.write(data)


# ---------------------------------------------------------------- JPEG

ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34,
          27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37,
          44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63]
LUMA_Q = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57,
          69, 56, 14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55,
          64, 81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100,
          103, 99]
CHROMA_Q = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99,
            99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32
# Standard Huffman tables (bits per length, then values).
DC_L = ([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], list(range(12)))
DC_C = ([0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], list(range(12)))
AC_L = ([0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d], bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a"
    "25262728292a3435363738393a434445464748494a535455565758595a636465666768696a73747576777879"
    "7a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9"
    "cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9fa"))
AC_C = ([0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77], bytes.fromhex(
    "000102031104052131061241510761711322328108144291a1b1c109233352f0156272d10a162434e125f1"
    "1718191a262728292a35363738393a434445464748494a535455565758595a636465666768696a7374757677"
    "78797a82838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6"
    "c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9fa"))


def huffman_codes(table):
    counts, values = table
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, code, length):
        self.acc = (self.acc << length) | code
        self.n += length
        while self.n >= 8:
            byte = (self.acc >> (self.n - 8)) & 0xFF
            self.out.append(byte)
            if byte == 0xFF:
                self.out.append(0)
            self.n -= 8

    def flush(self):
        if self.n:
            self.put((1 << (8 - self.n)) - 1, 8 - self.n)


COS = [[math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)] for u in range(8)]


def dct(block):
    rows = [[sum(block[y * 8 + x] * COS[u][x] for x in range(8)) for u in range(8)]
            for y in range(8)]
    out = [0.0] * 64
    for v in range(8):
        for u in range(8):
            s = sum(rows[y][u] * COS[v][y] for y in range(8))
            cu = math.sqrt(0.5) if u == 0 else 1.0
            cv = math.sqrt(0.5) if v == 0 else 1.0
            out[v * 8 + u] = 0.25 * cu * cv * s
    return out


def magnitude(v):
    n = abs(v).bit_length()
    return n, (v if v >= 0 else v + (1 << n) - 1)


def encode_block(bw, block, q, dc_codes, ac_codes, prev_dc):
    coeffs = dct([p - 128 for p in block])
    zz = [int(round(coeffs[ZIGZAG[i]] / q[ZIGZAG[i]])) for i in range(64)]
    n, bits = magnitude(zz[0] - prev_dc)
    bw.put(*dc_codes[n])
    if n:
        bw.put(bits, n)
    run = 0
    for v in zz[1:]:
        if v == 0:
            run += 1
            continue
        while run > 15:
            bw.put(*ac_codes[0xF0])
            run -= 16
        n, bits = magnitude(v)
        bw.put(*ac_codes[(run << 4) | n])
        bw.put(bits, n)
        run = 0
    if run:
        bw.put(*ac_codes[0x00])
    return zz[0]


def jpeg_picture():
    rgb = []
    for y in range(H):
        for x in range(W):
            t = x / W
            rgb.append((int(200 - 120 * t), int(60 + 40 * t), int(40 + 150 * t)))
    for x, y, _ in text_cells("LISTEN LOCAL", 24, 16, 4):
        rgb[y * W + x] = (255, 240, 200)
    for x, y, _ in text_cells("TUNEMARK", 352, 23, 2):
        rgb[y * W + x] = (30, 20, 40)
    return rgb


def write_jpeg(path):
    rgb = jpeg_picture()
    planes = [[], [], []]
    for r, g, b in rgb:
        planes[0].append(0.299 * r + 0.587 * g + 0.114 * b)
        planes[1].append(128 - 0.168736 * r - 0.331264 * g + 0.5 * b)
        planes[2].append(128 + 0.5 * r - 0.418688 * g - 0.081312 * b)
    dc = [huffman_codes(DC_L), huffman_codes(DC_C)]
    ac = [huffman_codes(AC_L), huffman_codes(AC_C)]
    qs = [LUMA_Q, CHROMA_Q]
    bw, prev = BitWriter(), [0, 0, 0]
    for by in range(0, H, 8):
        for bx in range(0, W, 8):
            for c in range(3):
                block = [planes[c][min(by + y, H - 1) * W + min(bx + x, W - 1)]
                         for y in range(8) for x in range(8)]
                t = 0 if c == 0 else 1
                prev[c] = encode_block(bw, block, qs[t], dc[t], ac[t], prev[c])
    bw.flush()

    def segment(marker, payload):
        return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload

    data = b"\xff\xd8"
    data += segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    for i, q in enumerate(qs):
        data += segment(0xDB, bytes((i,)) + bytes(q[ZIGZAG[k]] for k in range(64)))
    data += segment(0xC0, struct.pack(">BHHB", 8, H, W, 3) + bytes((1, 0x11, 0, 2, 0x11, 1, 3,
                                                                      0x11, 1)))
    for cls_id, table in ((0x00, DC_L), (0x10, AC_L), (0x01, DC_C), (0x11, AC_C)):
        data += segment(0xC4, bytes((cls_id,)) + bytes(table[0]) + bytes(table[1]))
    data += segment(0xDA, bytes((3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0)))
    data += bytes(bw.out) + b"\xff\xd9"
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    write_gif(os.path.join(HERE, "tunemark-animated.gif"))
    write_jpeg(os.path.join(HERE, "tunemark-listen.jpg"))
