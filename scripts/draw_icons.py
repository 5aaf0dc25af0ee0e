#!/usr/bin/env python3
"""Draws the program's icons: the product icon (src/tray/resources/kvisla-icon.png), a forked
twig in white on a green rounded square, and the six tray icons (src/tray/resources), the twig
dark for a light system theme and white (the *_white files) for a dark one, with a red dot while a
dictation records and an amber dot while its text is being made.

Run it (python3 scripts/draw_icons.py) after changing a drawing; the PNGs are committed, the
product icon compiled into the application and the tray icons copied beside the executable by the
build. Only the standard library is used: every pixel is the mean of 4 x 4 samples (for smooth
edges), and the PNG chunks are written by hand.
"""
import math
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SAMPLES = 4

GREEN = (0x2E, 0x6B, 0x45)  # forest green
DARK = (0x1F, 0x2A, 0x24)
WHITE = (0xFF, 0xFF, 0xFF)
RED = (0xE0, 0x3A, 0x3A)
AMBER = (0xF0, 0xA8, 0x20)

# The twig: a stem from the bottom that forks into two branches, one with a side shoot; each
# stroke a segment and its half width. The tray's is drawn for its own size, not scaled down.
PRODUCT_TWIG = [
    ((32.0, 54.0), (32.0, 34.0), 4.2),  # stem
    ((32.0, 35.0), (19.0, 14.0), 3.6),  # left branch
    ((32.0, 35.0), (45.0, 14.0), 3.6),  # right branch
    ((40.5, 21.5), (50.0, 22.0), 2.6),  # shoot off the right branch
]
TRAY_TWIG = [
    ((16.0, 28.0), (16.0, 17.0), 2.2),
    ((16.0, 17.5), (9.0, 6.0), 1.9),
    ((16.0, 17.5), (23.0, 6.0), 1.9),
    ((20.3, 10.8), (25.5, 11.0), 1.4),
]
TRAY_DOT = ((25.0, 25.0), 5.5)
PRODUCT_SIZE = 64
PRODUCT_CORNER = 14.0
TRAY_SIZE = 32

TRAY_VARIANTS = {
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


def on_twig(strokes, x, y):
    # Round caps come with the distance test.
    return any(distance_to_segment(x, y, a, b) <= width for a, b, width in strokes)


def inside_rounded_square(x, y, size, corner):
    lo, hi = corner, size - corner
    cx = min(max(x, lo), hi)
    cy = min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= corner**2


def product_sample(x, y):
    if not inside_rounded_square(x, y, PRODUCT_SIZE, PRODUCT_CORNER):
        return None
    return WHITE if on_twig(PRODUCT_TWIG, x, y) else GREEN


def tray_sample(twig_colour, dot_colour):
    def sample(x, y):
        (cx, cy), r = TRAY_DOT
        if dot_colour is not None and math.hypot(x - cx, y - cy) <= r:
            return dot_colour  # the dot lies over the twig
        return twig_colour if on_twig(TRAY_TWIG, x, y) else None

    return sample


def pixel(ix, iy, sample):
    # Each sample is a colour or nothing; the pixel is the mean colour, covered as often as hit.
    counts = {}
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            colour = sample(ix + (sx + 0.5) / SAMPLES, iy + (sy + 0.5) / SAMPLES)
            if colour is not None:
                counts[colour] = counts.get(colour, 0) + 1
    covered = sum(counts.values())
    if covered == 0:
        return (0, 0, 0, 0)
    rgb = tuple(round(sum(c[i] * n for c, n in counts.items()) / covered) for i in range(3))
    return rgb + (round(255 * covered / (SAMPLES * SAMPLES)),)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, size, sample):
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # filter: none
        for x in range(size):
            rows.extend(pixel(x, y, sample))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))  # 8-bit RGBA
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def main():
    write_png(os.path.join(ROOT, "src", "tray", "resources", "kvisla-icon.png"), PRODUCT_SIZE, product_sample)
    for name, (twig_colour, dot_colour) in TRAY_VARIANTS.items():
        write_png(os.path.join(ROOT, "src", "tray", "resources", name + ".png"), TRAY_SIZE,
                  tray_sample(twig_colour, dot_colour))


if __name__ == "__main__":
    main()
