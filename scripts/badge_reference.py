#!/usr/bin/env python3
"""A second, independent drawing of the count badge and the tray dot, in float32 arithmetic
emulated with struct (every operation rounded to single precision, as the core computes it).

tests/badge_test.cpp compares the core's images with the SHA-256 sums printed here and with
the PNG files this writes into tests/fixtures/badge; after an intended change of the drawing
rules, run this again and update the sums in the test.

    python3 scripts/badge_reference.py [--write-fixtures]
"""

import hashlib
import os
import sys
import zlib
import math
import struct


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def channel(v):
    # Clamped to 0..255, fraction dropped.
    if not v > 0:
        return 0
    return 255 if v >= 255 else int(v)


def distance(x, y, cx, cy):
    dx = f32(f32(x) - cx)
    dy = f32(f32(y) - cy)
    return f32(math.sqrt(f32(f32(dx * dx) + f32(dy * dy))))


GLYPHS = {
    "0": [7, 5, 5, 5, 7], "1": [2, 6, 2, 2, 7], "2": [7, 1, 7, 4, 7], "3": [7, 1, 7, 1, 7],
    "4": [5, 5, 7, 1, 1], "5": [7, 4, 7, 1, 7], "6": [7, 4, 7, 5, 7], "7": [7, 1, 2, 2, 2],
    "8": [7, 5, 7, 5, 7], "9": [7, 5, 7, 1, 7], "+": [0, 2, 7, 2, 0],
}


def badge(count):
    px = [[0, 0, 0, 0] for _ in range(32 * 32)]
    for y in range(32):
        for x in range(32):
            d = distance(x, y, 15.5, 15.5)
            c = min(max(f32(16.0 - d), 0.0), 1.0)
            if c <= 0:
                continue
            alpha = channel(f32(255.0 * c))
            if d > f32(13.3):
                px[y * 32 + x] = [226, 192, 122, alpha]
            else:
                t = f32(y / 32.0)
                px[y * 32 + x] = [channel(f32(200 - f32(50 * t))), channel(f32(38 - f32(14 * t))),
                                  channel(f32(44 - f32(14 * t))), alpha]
    if count < 1:
        text, s = "", 0
    elif count <= 9:
        text, s = str(count), 4
    else:
        text, s = "9+", 3
    width = s * (4 * len(text) - 1)
    x0, y0 = (32 - width) // 2, (32 - 5 * s) // 2
    for i, ch in enumerate(text):
        for r, bits in enumerate(GLYPHS[ch]):
            for c in range(3):
                if not bits & (4 >> c):
                    continue
                for yy in range(y0 + s * r, y0 + s * r + s):
                    for xx in range(x0 + 4 * s * i + s * c, x0 + 4 * s * i + s * c + s):
                        if 0 <= xx < 32 and 0 <= yy < 32:
                            px[yy * 32 + xx] = [255, 247, 230, 255]
    return bytes(v for p in px for v in p)


def dot(w, h, base):
    px = [list(base) for _ in range(w * h)]
    r = f32(f32(0.22) * w)
    cx = f32(f32(w - r) - 1)
    cy = f32(r + 1)
    for y in range(h):
        for x in range(w):
            d = distance(x, y, cx, cy)
            if r < d <= f32(r + 2.5):
                px[y * w + x][3] = 0
            c = min(max(f32(f32(0.5 + r) - d), 0.0), 1.0)
            if c > 0:
                px[y * w + x] = [214, 58, 66, channel(f32(255 * c))]
    return bytes(v for p in px for v in p)


def png(width, height, rgba):
    """Straight RGBA, 8 bits a channel, no filtering: small and exact."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def write_fixtures():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "badge")
    os.makedirs(folder, exist_ok=True)
    images = {f"badge-{n}.png": (32, 32, badge(n)) for n in (1, 9, 10)}
    images["dot-64-on-white.png"] = (64, 64, dot(64, 64, (255, 255, 255, 255)))
    images["dot-20x12.png"] = (20, 12, dot(20, 12, (10, 20, 30, 200)))
    for name, (w, h, pixels) in images.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(png(w, h, pixels))


if __name__ == "__main__":
    if "--write-fixtures" in sys.argv:
        write_fixtures()
    for n in (1, 9, 10, 250):
        print(f"badge {n}: {hashlib.sha256(badge(n)).hexdigest()}")
    print(f"dot 64x64 on opaque white: {hashlib.sha256(dot(64, 64, (255, 255, 255, 255))).hexdigest()}")
    print(f"dot 20x12 on (10, 20, 30, 200): {hashlib.sha256(dot(20, 12, (10, 20, 30, 200))).hexdigest()}")
