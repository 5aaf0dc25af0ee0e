#!/usr/bin/env python3
"""Draws the tray icons: the product's forked twig, dark for a light system theme and white (the
*_white files) for a dark one, with a red dot while a dictation records and an amber ring while its
text is being made (a shape of its own, for those who cannot tell the two colours apart). Each is
drawn at every size the tray may ask for (the _16 to _64 files), not scaled from one: at 16 px the
badge is drawn larger than its share of the 32 px drawing, and a gap cut into the twig around it
keeps the two apart.

Run from this folder (python3 make_tray_icons.py) after changing the drawing; the PNGs are committed
and copied beside the executable by the build. Only the standard library is used: every pixel is
computed here (4 x 4 samples a pixel for smooth edges) and the PNG chunks are written by hand.
"""
import math
import struct
import zlib

SIZES = (16, 24, 32, 48, 64)
SAMPLES = 4
DARK = (0x1F, 0x2A, 0x24)
WHITE = (0xFF, 0xFF, 0xFF)
RED = (0xE0, 0x3A, 0x3A)
AMBER = (0xF0, 0xA8, 0x20)

# The product icon's twig at half its size, in units of a 32 px icon: a stem that forks, one branch
# with a side shoot. Each stroke is (from, to, half its width).
STROKES = [
    ((16.0, 28.0), (16.0, 17.0), 2.2),
    ((16.0, 17.5), (9.0, 6.0), 1.9),
    ((16.0, 17.5), (23.0, 6.0), 1.9),
    ((20.3, 10.8), (25.5, 11.0), 1.4),
]

# The badge's radius in units, by icon size: larger where a pixel is a bigger share of it.
BADGE_RADIUS = {16: 7.0, 24: 6.5}
BADGE_RADIUS_DEFAULT = 5.5
# At the small sizes the twig stands a little to the left, so that the larger badge finds room
# beside its stem instead of biting into it.
TWIG_SHIFT = {16: -3.0, 24: -2.0}
RING_HOLE = 0.45  # the transcribing ring's hole, as a share of its radius

VARIANTS = {
    "kvisla_idle": (DARK, None),
    "kvisla_recording": (DARK, (RED, "dot")),
    "kvisla_transcribing": (DARK, (AMBER, "ring")),
    "kvisla_idle_white": (WHITE, None),
    "kvisla_recording_white": (WHITE, (RED, "dot")),
    "kvisla_transcribing_white": (WHITE, (AMBER, "ring")),
}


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


def distance_to_segment(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def on_twig(x, y):
    return any(distance_to_segment(x, y, a, b) <= width for a, b, width in STROKES)


def pixel(ix, iy, size, twig_colour, badge):
    # Each sample is the badge, the twig, or nothing; the pixel is their mean. Samples are taken in
    # the icon's own pixels and measured in units of the 32 px drawing.
    unit = 32 / size
    shift = TWIG_SHIFT.get(size, 0.0)
    counts = {}
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (ix + (sx + 0.5) / SAMPLES) * unit
            y = (iy + (sy + 0.5) / SAMPLES) * unit
            if badge is not None and badge.covers(x, y):
                counts[badge.colour] = counts.get(badge.colour, 0) + 1
            elif (badge is None or not badge.cuts(x, y)) and on_twig(x - shift, y):
                counts[twig_colour] = counts.get(twig_colour, 0) + 1
    covered = sum(counts.values())
    if covered == 0:
        return (0, 0, 0, 0)
    rgb = tuple(round(sum(c[i] * n for c, n in counts.items()) / covered) for i in range(3))
    return rgb + (round(255 * covered / (SAMPLES * SAMPLES)),)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, size, twig_colour, badge):
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # filter: none
        for x in range(size):
            rows.extend(pixel(x, y, size, twig_colour, badge))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))  # 8-bit RGBA
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def main():
    for size in SIZES:
        for name, (twig_colour, badge) in VARIANTS.items():
            write_png(f"{name}_{size}.png", size, twig_colour, badge and Badge(size, *badge))


if __name__ == "__main__":
    main()
