#!/usr/bin/env python3
"""Draws the six tray icons: the product's forked twig, dark for a light system theme and white
(the *_white files) for a dark one, with a red dot while a dictation records and an amber dot while
its text is being made.

Run from this folder (python3 make_tray_icons.py) after changing the drawing; the PNGs are committed
and copied beside the executable by the build. Only the standard library is used: every pixel is
computed here (4 x 4 samples a pixel for smooth edges) and the PNG chunks are written by hand.
"""
import math
import struct
import zlib

SIZE = 32
SAMPLES = 4
DARK = (0x1F, 0x2A, 0x24)
WHITE = (0xFF, 0xFF, 0xFF)
RED = (0xE0, 0x3A, 0x3A)
AMBER = (0xF0, 0xA8, 0x20)

# The product icon's twig at half its size: a stem that forks, one branch with a side shoot.
STROKES = [
    ((16.0, 28.0), (16.0, 17.0), 2.2),
    ((16.0, 17.5), (9.0, 6.0), 1.9),
    ((16.0, 17.5), (23.0, 6.0), 1.9),
    ((20.3, 10.8), (25.5, 11.0), 1.4),
]
DOT = ((25.0, 25.0), 5.5)

VARIANTS = {
    "kvisla_idle": (DARK, None),
    "kvisla_recording": (DARK, RED),
    "kvisla_transcribing": (DARK, AMBER),
    "kvisla_idle_white": (WHITE, None),
    "kvisla_recording_white": (WHITE, RED),
    "kvisla_transcribing_white": (WHITE, AMBER),
}


def distance_to_segment(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def on_twig(x, y):
    return any(distance_to_segment(x, y, a, b) <= width for a, b, width in STROKES)


def on_dot(x, y):
    (cx, cy), r = DOT
    return math.hypot(x - cx, y - cy) <= r


def pixel(ix, iy, twig_colour, dot_colour):
    # Each sample is the dot (over the twig), the twig, or nothing; the pixel is their mean.
    counts = {}
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = ix + (sx + 0.5) / SAMPLES
            y = iy + (sy + 0.5) / SAMPLES
            if dot_colour is not None and on_dot(x, y):
                counts[dot_colour] = counts.get(dot_colour, 0) + 1
            elif on_twig(x, y):
                counts[twig_colour] = counts.get(twig_colour, 0) + 1
    covered = sum(counts.values())
    if covered == 0:
        return (0, 0, 0, 0)
    rgb = tuple(round(sum(c[i] * n for c, n in counts.items()) / covered) for i in range(3))
    return rgb + (round(255 * covered / (SAMPLES * SAMPLES)),)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, twig_colour, dot_colour):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # filter: none
        for x in range(SIZE):
            rows.extend(pixel(x, y, twig_colour, dot_colour))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))  # 8-bit RGBA
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def main():
    for name, (twig_colour, dot_colour) in VARIANTS.items():
        write_png(name + ".png", twig_colour, dot_colour)


if __name__ == "__main__":
    main()
