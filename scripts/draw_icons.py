#!/usr/bin/env python3
"""Draws the program's icons: the product icon (src/5_desktop/tray/resources/kvisla-icon.png), a forked
twig in white on a green rounded square, and the tray icons (src/5_desktop/tray/resources), the twig dark
for a light system theme and white (the *_white files) for a dark one, with a red dot while a
dictation records and an amber ring while its text is being made (a shape of its own, for those
who cannot tell the two colours apart). Each tray icon is drawn at every size the tray may ask for
(the _16 to _64 files), not scaled from one: at the small sizes the badge is larger than its share
of the 32 px drawing and the twig stands aside for it, and a gap cut into the twig around the badge
keeps the two apart.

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
# stroke a segment and its half width. The tray's is drawn for its own size, not scaled down, in
# units of a 32 px icon.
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
PRODUCT_SIZE = 64
PRODUCT_CORNER = 14.0
TRAY_SIZES = (16, 24, 32, 48, 64)
# The badge's radius in units, by icon size: larger where a pixel is a bigger share of it.
BADGE_RADIUS = {16: 7.0, 24: 6.5}
BADGE_RADIUS_DEFAULT = 5.5
# At the small sizes the twig stands a little to the left, so that the larger badge finds room
# beside its stem instead of biting into it.
TWIG_SHIFT = {16: -3.0, 24: -2.0}
RING_HOLE = 0.45  # the transcribing ring's hole, as a share of its radius

TRAY_VARIANTS = {
    "kvisla_idle": (DARK, None),
    "kvisla_recording": (DARK, (RED, "dot")),
    "kvisla_transcribing": (DARK, (AMBER, "ring")),
    "kvisla_idle_white": (WHITE, None),
    "kvisla_recording_white": (WHITE, (RED, "dot")),
    "kvisla_transcribing_white": (WHITE, (AMBER, "ring")),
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


class Badge:
    def __init__(self, size, colour, shape):
        self.colour = colour
        self.shape = shape
        self.radius = BADGE_RADIUS.get(size, BADGE_RADIUS_DEFAULT)
        self.centre = 30.5 - self.radius
        # At least about one pixel of gap between the badge and the twig.
        self.gap = max(1.0, 0.9 * 32 / size)

    def distance(self, x, y):
        return math.hypot(x - self.centre, y - self.centre)

    def covers(self, x, y):
        d = self.distance(x, y)
        return d <= self.radius and (self.shape == "dot" or d >= self.radius * RING_HOLE)

    def cuts(self, x, y):
        # The twig is cut away around the badge and, for the ring, inside it.
        return self.distance(x, y) <= self.radius + self.gap


def tray_sample(size, twig_colour, badge):
    # Samples come in the icon's own pixels and are measured in units of the 32 px drawing.
    unit = 32 / size
    shift = TWIG_SHIFT.get(size, 0.0)
    badge = badge and Badge(size, *badge)

    def sample(x, y):
        x, y = x * unit, y * unit
        if badge is not None and badge.covers(x, y):
            return badge.colour
        if badge is not None and badge.cuts(x, y):
            return None
        return twig_colour if on_twig(TRAY_TWIG, x - shift, y) else None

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
    write_png(os.path.join(ROOT, "src", "5_desktop", "tray", "resources", "kvisla-icon.png"), PRODUCT_SIZE, product_sample)
    for size in TRAY_SIZES:
        for name, (twig_colour, badge) in TRAY_VARIANTS.items():
            write_png(os.path.join(ROOT, "src", "5_desktop", "tray", "resources", f"{name}_{size}.png"), size,
                      tray_sample(size, twig_colour, badge))


if __name__ == "__main__":
    main()
