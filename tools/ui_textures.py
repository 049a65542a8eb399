#!/usr/bin/env python3
"""Draws the interface's shape textures: white rounded panels, pills and a coin, with soft
edges, to be tinted by the elements that show them. Rerun after changing a shape:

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


if __name__ == "__main__":
    main()
