#!/usr/bin/env python3
"""Builds the 3D arrow that the hints bob over what they mean and that the guide arrow turns
toward the next room: a flat arrow outline extruded along y, pointing along +z, its tip at
z = 0.6 and its tail at z = -0.6, 0.24 thick. Rerun after changing the outline:

    python3 tools/arrow_mesh.py

writes content/meshes/arrow.json (standard library only).
"""
import json
import os

OUT = os.path.join(os.path.dirname(__file__), "..", "content", "meshes", "arrow.json")
HALF_THICK = 0.12
# Outline in (x, z), counter-clockwise seen from +y: shaft, then head.
OUTLINE = [(-0.17, -0.6), (0.17, -0.6), (0.17, 0.05), (0.45, 0.05), (0.0, 0.6),
           (-0.45, 0.05), (-0.17, 0.05)]
# The outline cut into convex pieces (indices into OUTLINE).
CAPS = [(0, 1, 2), (0, 2, 6), (3, 4, 5)]


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def dot(a, b):
    return sum(a[i] * b[i] for i in range(3))


def main():
    pos, nrm, uvs, tris = [], [], [], []

    def face(points, normal):
        base = len(pos)
        for p in points:
            pos.append([round(v, 4) for v in p])
            nrm.append(normal)
            uvs.append([p[0] + 0.5, p[2] + 0.5])
        for k in range(1, len(points) - 1):
            a, b, c = base, base + k, base + k + 1
            if dot(cross(sub(pos[b], pos[a]), sub(pos[c], pos[a])), normal) < 0:
                b, c = c, b
            tris.extend([a, b, c])

    for y, normal in ((HALF_THICK, [0, 1, 0]), (-HALF_THICK, [0, -1, 0])):
        for cap in CAPS:
            face([(OUTLINE[i][0], y, OUTLINE[i][1]) for i in cap], normal)
    n = len(OUTLINE)
    for i in range(n):
        (x0, z0), (x1, z1) = OUTLINE[i], OUTLINE[(i + 1) % n]
        # Counter-clockwise outline: the outward normal is the edge turned right.
        ex, ez = x1 - x0, z1 - z0
        length = (ex * ex + ez * ez) ** 0.5
        normal = [round(ez / length, 4), 0, round(-ex / length, 4)]
        face([(x0, -HALF_THICK, z0), (x1, -HALF_THICK, z1), (x1, HALF_THICK, z1),
              (x0, HALF_THICK, z0)], normal)
    with open(OUT, "w") as f:
        json.dump({"positions": pos, "normals": nrm, "uvs": uvs, "triangles": tris}, f,
                  separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()
