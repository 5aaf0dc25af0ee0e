#!/usr/bin/env python3
"""Draws the product's icon, kvisla-icon.png: a forked twig in white on a green rounded square.

Run from this folder (python3 make_icon.py) after changing the drawing; the PNG is committed and
compiled into the application. Only the standard library is used: every pixel is computed here
(4 x 4 samples a pixel for smooth edges) and the PNG chunks are written by hand.
"""
import math
import struct
import zlib

SIZE = 64
SAMPLES = 4
BACKGROUND = (0x2E, 0x6B, 0x45)  # forest green
TWIG = (0xFF, 0xFF, 0xFF)
CORNER = 14.0

# The twig: a stem from the bottom that forks into two branches, one with a side shoot.
STROKES = [
    ((32.0, 54.0), (32.0, 34.0), 4.2),  # stem
    ((32.0, 35.0), (19.0, 14.0), 3.6),  # left branch
    ((32.0, 35.0), (45.0, 14.0), 3.6),  # right branch
    ((40.5, 21.5), (50.0, 22.0), 2.6),  # shoot off the right branch
]


def inside_rounded_square(x, y):
    lo, hi = CORNER, SIZE - CORNER
    cx = min(max(x, lo), hi)
    cy = min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= CORNER ** 2


def distance_to_segment(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def on_twig(x, y):
    # Round caps come with the distance test.
    return any(distance_to_segment(x, y, a, b) <= width for a, b, width in STROKES)


def pixel(ix, iy):
    square = twig = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = ix + (sx + 0.5) / SAMPLES
            y = iy + (sy + 0.5) / SAMPLES
            if inside_rounded_square(x, y):
                square += 1
                if on_twig(x, y):
                    twig += 1
    total = SAMPLES * SAMPLES
    if square == 0:
        return (0, 0, 0, 0)
    share = twig / square
    rgb = tuple(round(b + (t - b) * share) for b, t in zip(BACKGROUND, TWIG))
    return rgb + (round(255 * square / total),)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # filter: none
        for x in range(SIZE):
            rows.extend(pixel(x, y))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))  # 8-bit RGBA
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open("kvisla-icon.png", "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
