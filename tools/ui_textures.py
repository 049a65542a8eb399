#!/usr/bin/env python3
"""Draws the interface's shape textures: white rounded panels, pills, a coin, an arrow and the
speaker on and off, with soft edges, to be tinted by the elements that show them. Rerun after changing a shape:

    python3 tools/ui_textures.py

writes content/textures/ui/*.png (standard library only).
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(__file__), "..", "content", "textures", "ui")


def png(path, w, h, pixels):
    rows = b"".join(b"\x00" + bytes(pixels[y * w * 4:(y + 1) * w * 4]) for y in range(h))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def rounded(w, h, r, shade=None):
    """A w x h rectangle with corners of radius r; `shade(d)` gives the grey at distance d
    inside the edge (1 = white)."""
    px = []
    for y in range(h):
        for x in range(w):
            cx = min(max(x + 0.5, r), w - r)
            cy = min(max(y + 0.5, r), h - r)
            d = r - math.hypot(x + 0.5 - cx, y + 0.5 - cy)  # > 0 inside
            a = min(max(d + 0.5, 0.0), 1.0)
            g = shade(d) if shade else 1.0
            v = int(round(255 * g))
            px += [v, v, v, int(round(255 * a))]
    return px


def arrow(w, h, border):
    """An arrow pointing up that fills a w x h box, white with a dark band `border` pixels wide
    along its edge so that it reads on any background."""
    sw, hy = 0.2 * w, 0.48 * h  # half the shaft's width; where the head starts
    m = border * 0.5
    poly = [(w / 2 - sw, m), (w / 2 + sw, m), (w / 2 + sw, hy), (w - m, hy), (w / 2, h - m),
            (m, hy), (w / 2 - sw, hy)]

    def inside(x, y):
        c = False
        for (x0, y0), (x1, y1) in zip(poly, poly[1:] + poly[:1]):
            if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                c = not c
        return c

    def edge(x, y):
        best = float("inf")
        for (x0, y0), (x1, y1) in zip(poly, poly[1:] + poly[:1]):
            dx, dy = x1 - x0, y1 - y0
            t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
            best = min(best, math.hypot(x - x0 - t * dx, y - y0 - t * dy))
        return best

    px = []
    for row in range(h):
        y = h - row - 0.5  # rows from the top, the arrow's tip at the top
        for col in range(w):
            x = col + 0.5
            d = edge(x, y) * (1 if inside(x, y) else -1)
            a = min(max(d + 0.5, 0.0), 1.0)
            v = int(round(255 * (1.0 if d > border else 0.12)))
            px += [v, v, v, int(round(255 * a))]
    return px


def speaker(size, on):
    """A loudspeaker facing right in a size x size box: with two sound waves when on, with a
    cross when off. Edges are smoothed by sampling each pixel 4 x 4 times."""
    u = size / 96.0
    def in_cone(x, y):  # from 12 to 30 either side of the middle line
        if not 30 <= x <= 50:
            return False
        half = 12 + (x - 30) * 0.9
        return abs(y - 48) <= half

    def near_segment(x, y, a, b, width):
        (x0, y0), (x1, y1) = a, b
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - x0 - t * dx, y - y0 - t * dy) <= width / 2

    def inside(x, y):
        if 14 <= x <= 30 and 36 <= y <= 60 or in_cone(x, y):
            return True
        if on:
            r = math.hypot(x - 50, y - 48)
            facing = x > 50 and abs(y - 48) <= (x - 50) * 1.1
            return facing and (abs(r - 20) <= 3.5 or abs(r - 33) <= 3.5)
        return near_segment(x, y, (60, 36), (84, 60), 7) or near_segment(x, y, (60, 60), (84, 36), 7)

    px = []
    for row in range(size):
        for col in range(size):
            hits = 0
            for sy in range(4):
                for sx in range(4):
                    x = (col + (sx + 0.5) / 4) / u
                    y = (size - row - (sy + 0.5) / 4) / u
                    hits += inside(x, y)
            px += [255, 255, 255, int(round(255 * hits / 16))]
    return px


def main():
    os.makedirs(OUT, exist_ok=True)
    shapes = {
        # name: (width, height, radius, shade)
        "panel": (300, 400, 28, None),
        "button": (200, 60, 22, lambda d: 1.0 if d > 7 else 0.78),
        "pill": (128, 40, 20, None),
        "bar": (180, 12, 6, None),
        "coin": (64, 64, 32, lambda d: 1.0 if d < 5 or d > 10 else 0.8),
        "disc": (128, 128, 64, None),
    }
    for name, (w, h, r, shade) in shapes.items():
        png(os.path.join(OUT, name + ".png"), w, h, rounded(w, h, r, shade))
    png(os.path.join(OUT, "arrow.png"), 160, 240, arrow(160, 240, 9))
    png(os.path.join(OUT, "speaker_on.png"), 96, 96, speaker(96, True))
    png(os.path.join(OUT, "speaker_off.png"), 96, 96, speaker(96, False))


if __name__ == "__main__":
    main()
