#!/usr/bin/env python3
"""Draws the program's two icons into core/assets (they are compiled into the core).

A gold ring with clock hands, a hub and a small diamond on the dark background,
anti-aliased by supersampling. Plain python3: the PNG is written with zlib.

    python3 scripts/draw_icons.py            # writes core/assets/remdex-tray.png (64x64)
                                             #    and core/assets/remdex-notification.png (256x256)
    python3 scripts/draw_icons.py --hicolor DIR NAME
                                             # the program's icon in the hicolor theme layout:
                                             #    DIR/SIZExSIZE/apps/NAME.png and DIR/scalable/apps/NAME.svg
"""

import math
import os
import struct
import sys
import zlib

BACKGROUND = (10, 9, 12)
GOLD_LIGHT = (240, 212, 150)
GOLD_DARK = (192, 150, 84)
CREAM = (255, 247, 230)
HUB = (226, 192, 122)


def rounded_square(u, v, radius):
    # Inside the unit square with rounded corners.
    cx = min(max(u, radius), 1 - radius)
    cy = min(max(v, radius), 1 - radius)
    return (u - cx) ** 2 + (v - cy) ** 2 <= radius * radius and 0 <= u <= 1 and 0 <= v <= 1


def on_segment(u, v, ax, ay, bx, by, half_width):
    # Within half_width of the segment a-b (round caps).
    dx, dy = bx - ax, by - ay
    t = ((u - ax) * dx + (v - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    px, py = ax + t * dx, ay + t * dy
    return (u - px) ** 2 + (v - py) ** 2 <= half_width * half_width


def hand_end(angle_degrees, length):
    # Clock angle: 0 is twelve o'clock, clockwise.
    a = math.radians(angle_degrees)
    return 0.5 + length * math.sin(a), 0.52 - length * math.cos(a)


HOUR_END = hand_end(-60, 0.15)    # ten o'clock
MINUTE_END = hand_end(60, 0.21)   # ten past


def colour_at(u, v):
    """Colour of the artwork at (u, v) in the unit square, or None outside it."""
    if not rounded_square(u, v, 0.22):
        return None
    cx, cy = 0.5, 0.52
    # The diamond sits on the ring at twelve o'clock, above everything else.
    if abs(u - cx) / 0.075 + abs(v - 0.185) / 0.095 <= 1:
        return CREAM
    if (u - cx) ** 2 + (v - cy) ** 2 <= 0.045 ** 2:
        return HUB
    if on_segment(u, v, cx, cy, *HOUR_END, 0.028) or on_segment(u, v, cx, cy, *MINUTE_END, 0.022):
        return CREAM
    d = math.hypot(u - cx, v - cy)
    if 0.265 <= d <= 0.335:
        # Lighter at the top, as if lit from above.
        t = min(max((v - 0.18) / 0.68, 0.0), 1.0)
        return tuple(round(a + (b - a) * t) for a, b in zip(GOLD_LIGHT, GOLD_DARK))
    return BACKGROUND


def render(size, samples):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            r = g = b = covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((x + (sx + 0.5) / samples) / size, (y + (sy + 0.5) / samples) / size)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        covered += 1
            if covered == 0:
                row += bytes(4)
            else:
                row += bytes((round(r / covered), round(g / covered), round(b / covered),
                              round(255 * covered / (samples * samples))))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


HICOLOR_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def svg():
    """The same artwork as colour_at, as vectors on a 256-unit square."""
    def c(colour):
        return "#%02x%02x%02x" % colour

    k = 256
    cx, cy = 0.5 * k, 0.52 * k
    hands = "".join(
        f'<line x1="{cx:g}" y1="{cy:g}" x2="{end[0] * k:.2f}" y2="{end[1] * k:.2f}" stroke="{c(CREAM)}" '
        f'stroke-width="{2 * half * k:.2f}" stroke-linecap="round"/>'
        for end, half in ((HOUR_END, 0.028), (MINUTE_END, 0.022)))
    dx, dy, top = 0.075 * k, 0.095 * k, 0.185 * k
    diamond = f"{cx:g},{top - dy:.2f} {cx + dx:.2f},{top:.2f} {cx:g},{top + dy:.2f} {cx - dx:.2f},{top:.2f}"
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{k}" height="{k}" viewBox="0 0 {k} {k}">'
        f'<defs><linearGradient id="ring" gradientUnits="userSpaceOnUse" x1="0" y1="{0.18 * k:.2f}" x2="0" '
        f'y2="{0.86 * k:.2f}"><stop offset="0" stop-color="{c(GOLD_LIGHT)}"/>'
        f'<stop offset="1" stop-color="{c(GOLD_DARK)}"/></linearGradient></defs>'
        f'<rect width="{k}" height="{k}" rx="{0.22 * k:.2f}" fill="{c(BACKGROUND)}"/>'
        f'<circle cx="{cx:g}" cy="{cy:g}" r="{0.30 * k:.2f}" fill="none" stroke="url(#ring)" '
        f'stroke-width="{0.07 * k:.2f}"/>'
        f'{hands}<circle cx="{cx:g}" cy="{cy:g}" r="{0.045 * k:.2f}" fill="{c(HUB)}"/>'
        f'<polygon points="{diamond}" fill="{c(CREAM)}"/></svg>\n')


def hicolor(folder, name):
    for size in HICOLOR_SIZES:
        target = os.path.join(folder, f"{size}x{size}", "apps")
        os.makedirs(target, exist_ok=True)
        # Small sizes need more samples per pixel to stay smooth; large ones have pixels enough.
        with open(os.path.join(target, name + ".png"), "wb") as out:
            out.write(png(size, render(size, 6 if size <= 64 else 3 if size <= 256 else 2)))
    target = os.path.join(folder, "scalable", "apps")
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, name + ".svg"), "w", encoding="utf-8") as out:
        out.write(svg())


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--hicolor":
        hicolor(sys.argv[2], sys.argv[3])
        return
    assets = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "core", "assets")
    os.makedirs(assets, exist_ok=True)
    for name, size, samples in (("remdex-tray.png", 64, 6), ("remdex-notification.png", 256, 4)):
        path = os.path.join(assets, name)
        with open(path, "wb") as out:
            out.write(png(size, render(size, samples)))
        print(f"{path}: {os.path.getsize(path)} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
