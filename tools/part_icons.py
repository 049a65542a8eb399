#!/usr/bin/env python3
"""Draws the part icons shown in the progress ring over a shelf: one flat pictogram per part
kind, bright fill with a dark outline on a transparent ground. Rerun after changing one:

    python3 tools/part_icons.py

writes content/textures/icons/<part>.png (standard library only).
"""
import math
import os

from ui_textures import png

OUT = os.path.join(os.path.dirname(__file__), "..", "content", "textures", "icons")
N = 96  # pixels a side
SS = 3  # samples per pixel a side

# Shapes are signed distances in icon units (the icon spans -1..1, y up); < 0 is inside.


def circle(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def box(x, y, cx, cy, hw, hh, r=0.0):
    qx, qy = abs(x - cx) - hw + r, abs(y - cy) - hh + r
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


def segment(x, y, ax, ay, bx, by, r):
    px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - dx * t, py - dy * t) - r


def ring(x, y, cx, cy, r, w):
    return abs(math.hypot(x - cx, y - cy) - r) - w


def coil(x, y, turns, height, width, r):
    """A zigzag coil standing on y = -height/2."""
    d = 9.0
    pts = [(-width if i % 2 else width, -height / 2 + height * i / (2 * turns)) for i in range(2 * turns + 1)]
    for (ax, ay), (bx, by) in zip(pts, pts[1:]):
        d = min(d, segment(x, y, ax, ay, bx, by, r))
    return d


DARK = (40, 44, 60)

# Each icon: a list of (distance function, colour), painted in order.
ICONS = {
    "tyre": [(lambda x, y: ring(x, y, 0, 0, 0.62, 0.26), (50, 54, 66)),
             (lambda x, y: circle(x, y, 0, 0, 0.3), (200, 206, 214)),
             (lambda x, y: circle(x, y, 0, 0, 0.1), (120, 126, 140))],
    "spring": [(lambda x, y: coil(x, y, 4, 1.5, 0.5, 0.11), (255, 90, 70))],
    "paint_can": [(lambda x, y: box(x, y, 0, -0.1, 0.55, 0.65, 0.08), (64, 150, 255)),
                  (lambda x, y: box(x, y, 0, 0.62, 0.6, 0.1, 0.05), (200, 206, 214)),
                  (lambda x, y: box(x, y, 0, -0.1, 0.55, 0.22), (255, 210, 31)),
                  (lambda x, y: segment(x, y, 0.25, 0.55, 0.25, 0.05, 0.09), (255, 210, 31))],
    "decal_roll": [(lambda x, y: box(x, y, 0.1, -0.45, 0.75, 0.2, 0.05), (255, 120, 200)),
                   (lambda x, y: circle(x, y, -0.35, 0.15, 0.5), (255, 120, 200)),
                   (lambda x, y: circle(x, y, -0.35, 0.15, 0.18), (255, 255, 255))],
    "spoiler": [(lambda x, y: box(x, y, 0, 0.35, 0.85, 0.16, 0.08), (255, 90, 70)),
                (lambda x, y: segment(x, y, -0.5, 0.3, -0.4, -0.55, 0.1), (80, 84, 100)),
                (lambda x, y: segment(x, y, 0.5, 0.3, 0.4, -0.55, 0.1), (80, 84, 100))],
    "engine": [(lambda x, y: box(x, y, 0, -0.2, 0.7, 0.5, 0.1), (150, 156, 170)),
               (lambda x, y: box(x, y, -0.35, 0.45, 0.14, 0.2, 0.04), (255, 150, 40)),
               (lambda x, y: box(x, y, 0, 0.45, 0.14, 0.2, 0.04), (255, 150, 40)),
               (lambda x, y: box(x, y, 0.35, 0.45, 0.14, 0.2, 0.04), (255, 150, 40)),
               (lambda x, y: box(x, y, 0, -0.2, 0.45, 0.12, 0.04), (90, 96, 110))],
    "fender": [(lambda x, y: max(ring(x, y, 0, -0.45, 0.6, 0.2), -(y + 0.45)), (60, 200, 120))],
    "low_spring": [(lambda x, y: coil(x, y - 0.3, 3, 0.7, 0.5, 0.1), (140, 90, 255)),
                   (lambda x, y: segment(x, y, 0, -0.2, 0, -0.75, 0.1), (255, 210, 31)),
                   (lambda x, y: segment(x, y, -0.25, -0.5, 0, -0.8, 0.1), (255, 210, 31)),
                   (lambda x, y: segment(x, y, 0.25, -0.5, 0, -0.8, 0.1), (255, 210, 31))],
    # Not parts: the purchase zones' icons.
    "worker": [(lambda x, y: box(x, y, 0, -0.45, 0.55, 0.4, 0.25), (40, 190, 170)),
               (lambda x, y: circle(x, y, 0, 0.35, 0.33), (255, 205, 160)),
               (lambda x, y: box(x, y, 0, 0.6, 0.36, 0.1, 0.06), (255, 210, 31))],
    "crate": [(lambda x, y: box(x, y, 0, 0, 0.75, 0.75, 0.06), (200, 140, 70)),
              (lambda x, y: segment(x, y, -0.6, -0.6, 0.6, 0.6, 0.1), (150, 95, 45)),
              (lambda x, y: box(x, y, 0, 0.62, 0.7, 0.08), (150, 95, 45)),
              (lambda x, y: box(x, y, 0, -0.62, 0.7, 0.08), (150, 95, 45))],
}
OUTLINE = 0.09


def draw(shapes):
    px = []
    for j in range(N):
        for i in range(N):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sj in range(SS):
                for si in range(SS):
                    x = ((i + (si + 0.5) / SS) / N) * 2.2 - 1.1
                    y = 1.1 - ((j + (sj + 0.5) / SS) / N) * 2.2
                    col, near = None, 9.0
                    for f, c in shapes:
                        d = f(x, y)
                        near = min(near, d)
                        if d < 0:
                            col = c
                    if col is None and near < OUTLINE:
                        col = DARK
                    if col is not None:
                        acc[0] += col[0]
                        acc[1] += col[1]
                        acc[2] += col[2]
                        acc[3] += 1
            n = SS * SS
            a = acc[3] / n
            if acc[3]:
                px += [int(acc[0] / acc[3]), int(acc[1] / acc[3]), int(acc[2] / acc[3]), int(round(255 * a))]
            else:
                px += [0, 0, 0, 0]
    return px


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, shapes in ICONS.items():
        png(os.path.join(OUT, name + ".png"), N, N, draw(shapes))


if __name__ == "__main__":
    main()
