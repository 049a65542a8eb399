#!/usr/bin/env python3
"""Writes the three car body meshes, content/meshes/car_{coupe,hatch,pickup}.json.

Rerun from the repository root after changing a shape below:

    python3 tools/car_meshes.py

Every car keeps the same ten submeshes, one per body material slot of its template:
  0 lower body (paint)    1 wheel arches (paint)  2 glass cabin     3 headlights
  4 tail lights           5 bumpers               6 grille, floor   7 bonnet (paint, decal)
  8 boot lid or bed walls (paint)                 9 roof (paint)
Each piece is a rounded block: a stack of rounded rectangles lofted from bottom to top, so a
top narrower or shorter than the bottom gives raked screens and tapered noses.
"""

import json
import math
import os
import sys


class Block:
    """A convex block from y0 to y1 whose outline tapers from `bottom` to `top`.

    bottom and top are (x0, x1, z0, z1); corner is the radius of the outline's corners, low and
    high the radii of the rounded bottom and top edges; sides and bevel the segments to a quarter
    turn of a corner and of an edge.
    """

    def __init__(self, bottom, y0, y1, top=None, corner=0.1, low=0.04, high=0.06, sides=3, bevel=2):
        self.bottom, self.top = bottom, top or bottom
        self.y0, self.y1 = y0, y1
        # An edge rounded past half the block's thinnest side would turn the outline inside out.
        thinnest = min(min(o[1] - o[0], o[3] - o[2]) for o in (self.bottom, self.top))
        low, high = min(low, 0.45 * thinnest), min(high, 0.45 * thinnest)
        self.corner, self.low, self.high = corner, low, high
        self.sides, self.bevel = sides, bevel

    def outline(self, y):
        t = (y - self.y0) / (self.y1 - self.y0)
        return [a + (b - a) * t for a, b in zip(self.bottom, self.top)]

    def rings(self):
        """(y, inset) from the bottom face round the lower edge, up the side, round the upper."""
        out = []
        for i in range(self.bevel + 1):
            a = math.pi / 2 * i / self.bevel
            out.append((self.y0 + self.low * (1 - math.cos(a)), self.low * (1 - math.sin(a))))
        for i in range(self.bevel + 1):
            a = math.pi / 2 * i / self.bevel
            out.append((self.y1 - self.high + self.high * math.sin(a), self.high * (1 - math.cos(a))))
        return out

    def ring(self, y, inset):
        x0, x1, z0, z1 = self.outline(y)
        x0, x1, z0, z1 = x0 + inset, x1 - inset, z0 + inset, z1 - inset
        r = max(0.0, min(self.corner - inset, (x1 - x0) / 2, (z1 - z0) / 2))
        centres = [(x1 - r, z1 - r), (x0 + r, z1 - r), (x0 + r, z0 + r), (x1 - r, z0 + r)]
        points = []
        for q, (cx, cz) in enumerate(centres):
            for s in range(self.sides + 1):
                a = math.pi / 2 * (q + s / self.sides)
                points.append((cx + r * math.cos(a), y, cz + r * math.sin(a)))
        return points


class MeshWriter:
    def __init__(self):
        self.positions, self.normals, self.uvs, self.triangles = [], [], [], []
        self.submeshes = []

    def add_slot(self, blocks):
        start = len(self.triangles)
        for b in blocks:
            self.add_block(b)
        self.submeshes.append(len(self.triangles) - start)

    def vertex(self, p, n, uv):
        self.positions.append(p)
        self.normals.append(n)
        self.uvs.append(uv)
        return len(self.positions) - 1

    def add_block(self, b):
        rings = [b.ring(y, inset) for y, inset in b.rings()]
        everything = [p for ring in rings for p in ring]
        lo = [min(p[k] for p in everything) for k in range(3)]
        hi = [max(p[k] for p in everything) for k in range(3)]
        size = [max(h - l, 1e-6) for l, h in zip(lo, hi)]
        centre = [(l + h) / 2 for l, h in zip(lo, hi)]

        def side_uv(p):
            u = ((p[2] - lo[2]) + (p[0] - lo[0])) / (size[2] + size[0])
            return (u, (p[1] - lo[1]) / size[1])

        def top_uv(p):
            return ((p[0] - lo[0]) / size[0], (p[2] - lo[2]) / size[2])

        # The side: one shared vertex per ring point, normals averaged over the faces round it.
        count = len(rings[0])
        base = len(self.positions)
        for ring in rings:
            for p in ring:
                self.vertex(p, None, side_uv(p))
        sums = [[0.0, 0.0, 0.0] for _ in range(len(rings) * count)]
        faces = []
        for r in range(len(rings) - 1):
            for j in range(count):
                a, b_ = r * count + j, r * count + (j + 1) % count
                c, d = a + count, b_ + count
                faces += [(a, b_, d), (a, d, c)]
        for tri in faces:
            tri = self.outward(tri, base, centre)
            if tri is None:
                continue
            n = normal_of(*(self.positions[base + i] for i in tri))
            for i in tri:
                sums[i] = [s + k for s, k in zip(sums[i], n)]
            self.triangles += [base + i for i in tri]
        for i, s in enumerate(sums):
            self.normals[base + i] = unit(s)

        # Flat bottom and top faces, with vertices of their own so their edges stay crisp.
        for ring, up in ((rings[0], -1.0), (rings[-1], 1.0)):
            mid = (sum(p[0] for p in ring) / count, ring[0][1], sum(p[2] for p in ring) / count)
            n = (0.0, up, 0.0)
            first = len(self.positions)
            self.vertex(mid, n, top_uv(mid))
            for p in ring:
                self.vertex(p, n, top_uv(p))
            for j in range(count):
                tri = (first, first + 1 + j, first + 1 + (j + 1) % count)
                face = normal_of(*(self.positions[i] for i in tri), normalise=False)
                if length(face) < 1e-10:
                    continue
                if face[1] * up < 0:
                    tri = (tri[0], tri[2], tri[1])
                self.triangles += list(tri)

    def outward(self, tri, base, centre):
        p = [self.positions[base + i] for i in tri]
        face = normal_of(*p, normalise=False)
        if length(face) < 1e-10:
            return None
        mid = [sum(q[k] for q in p) / 3 for k in range(3)]
        if sum(f * (m - c) for f, m, c in zip(face, mid, centre)) < 0:
            return (tri[0], tri[2], tri[1])
        return tri

    def json(self):
        def r(v):
            return [round(x, 4) + 0.0 for x in v]

        return {
            "positions": [r(p) for p in self.positions],
            "normals": [r(n) for n in self.normals],
            "uvs": [r(uv) for uv in self.uvs],
            "triangles": self.triangles,
            "submeshes": self.submeshes,
        }


def normal_of(a, b, c, normalise=True):
    u = [b[k] - a[k] for k in range(3)]
    v = [c[k] - a[k] for k in range(3)]
    n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
    return unit(n) if normalise else n


def length(v):
    return math.sqrt(sum(x * x for x in v))


def unit(v):
    n = length(v)
    return [x / n for x in v] if n > 1e-12 else [0.0, 1.0, 0.0]


def mirrored(x0, x1):
    """The same span on the other side of the car."""
    return -x1, -x0


def car(length, width, cabin, cabin_top, roof_top, bonnet, boot, wheel_z=1.15, bed=None):
    """One car's pieces by slot. length and width are the lower body's; cabin is (z0, z1) of the
    glass at its foot and cabin_top at the roof line; bonnet and boot are (z0, z1) of the lids."""
    hl, hw = length / 2, width / 2
    slots = [[] for _ in range(10)]
    # 0: the lower body, its nose and tail drawn in at the top.
    slots[0].append(Block((-hw, hw, -hl, hl), -0.13, 0.47, top=(-hw + 0.06, hw - 0.06, -hl + 0.1, hl - 0.1),
                          corner=0.42, low=0.06, high=0.1, sides=3, bevel=2))
    # 1: four round-shouldered arches over the wheels.
    for x0, x1 in ((-hw - 0.1, -hw + 0.14), (hw - 0.14, hw + 0.1)):
        for z in (-wheel_z, wheel_z):
            slots[1].append(Block((x0, x1, z - 0.5, z + 0.5), -0.02, 0.42,
                                  top=(x0 + (0.06 if x0 < 0 else 0), x1 - (0.06 if x0 > 0 else 0), z - 0.36, z + 0.36),
                                  corner=0.12, low=0.0, high=0.1, sides=2, bevel=2))
    # 2: the glass, raked front and back.
    gw = hw - 0.1
    slots[2].append(Block((-gw, gw, cabin[0], cabin[1]), 0.47, roof_top - 0.08,
                          top=(-gw + 0.17, gw - 0.17, cabin_top[0], cabin_top[1]),
                          corner=0.3, low=0.0, high=0.04, sides=3, bevel=1))
    # 3, 4: round lamps set into the nose and the tail.
    for x0, x1 in ((-hw + 0.1, -hw + 0.5), mirrored(-hw + 0.1, -hw + 0.5)):
        slots[3].append(Block((x0, x1, hl - 0.05, hl + 0.02), 0.2, 0.36, corner=0.08, low=0.05, high=0.05,
                              sides=2, bevel=1))
    for x0, x1 in ((-hw + 0.05, -hw + 0.5), mirrored(-hw + 0.05, -hw + 0.5)):
        slots[4].append(Block((x0, x1, -hl - 0.02, -hl + 0.05), 0.23, 0.37, corner=0.06, low=0.04, high=0.04,
                              sides=2, bevel=1))
    # 5: wrap-round bumpers.
    for z0, z1 in ((-hl - 0.12, -hl + 0.06), (hl - 0.06, hl + 0.12)):
        slots[5].append(Block((-hw + 0.04, hw - 0.04, z0, z1), -0.12, 0.08, corner=0.09, low=0.05, high=0.05,
                              sides=2, bevel=1))
    # 6: the grille and the floor pan.
    slots[6].append(Block((-0.35, 0.35, hl - 0.03, hl + 0.03), 0.04, 0.2, corner=0.03, low=0.02, high=0.02,
                          sides=1, bevel=1))
    slots[6].append(Block((-hw + 0.15, hw - 0.15, -hl + 0.2, hl - 0.2), -0.2, -0.12, corner=0.2, low=0.02,
                          high=0.02, sides=2, bevel=1))
    # 7: the bonnet, where decals go.
    bw = hw - 0.14
    slots[7].append(Block((-bw, bw, bonnet[0], bonnet[1]), 0.44, 0.51, corner=0.2, low=0.0, high=0.035,
                          sides=3, bevel=2))
    # 8: the boot lid, or the walls of a pickup's bed.
    if bed:
        z0, z1 = bed
        for x0, x1 in ((-hw - 0.02, -hw + 0.12), mirrored(-hw - 0.02, -hw + 0.12)):
            slots[8].append(Block((x0, x1, z0, z1), 0.44, 0.73, corner=0.06, low=0.0, high=0.05, sides=2, bevel=2))
        slots[8].append(Block((-hw + 0.05, hw - 0.05, z0 - 0.04, z0 + 0.1), 0.44, 0.73, corner=0.06, low=0.0,
                              high=0.05, sides=2, bevel=2))
    else:
        slots[8].append(Block((-bw, bw, boot[0], boot[1]), 0.44, 0.52, corner=0.16, low=0.0, high=0.035,
                              sides=3, bevel=2))
    # 9: the roof, riding on the glass.
    rw = gw - 0.14
    slots[9].append(Block((-rw, rw, cabin_top[0] - 0.04, cabin_top[1] + 0.04), roof_top - 0.1, roof_top,
                          top=(-rw + 0.04, rw - 0.04, cabin_top[0], cabin_top[1]),
                          corner=0.22, low=0.0, high=0.06, sides=3, bevel=2))
    return slots


CARS = {
    "coupe": car(3.9, 1.85, cabin=(-1.1, 0.25), cabin_top=(-0.9, 0.05), roof_top=1.06,
                 bonnet=(0.33, 1.84), boot=(-1.86, -1.15)),
    "hatch": car(3.4, 1.8, cabin=(-1.45, 0.55), cabin_top=(-1.2, 0.27), roof_top=1.18,
                 bonnet=(0.55, 1.6), boot=(-1.6, -1.5)),
    "pickup": car(4.0, 1.9, cabin=(-0.2, 1.0), cabin_top=(0.0, 0.8), roof_top=1.22,
                  bonnet=(1.05, 1.9), boot=None, bed=(-1.95, -0.25)),
}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "content", "meshes")
    for name, slots in CARS.items():
        w = MeshWriter()
        for blocks in slots:
            w.add_slot(blocks)
        path = os.path.normpath(os.path.join(root, "car_%s.json" % name))
        with open(path, "w") as f:
            json.dump(w.json(), f, separators=(",", ":"))
            f.write("\n")
        print("%s: %d triangles" % (path, len(w.triangles) // 3), file=sys.stderr)


if __name__ == "__main__":
    main()
