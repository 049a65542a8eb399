#pragma once

// Triangle meshes shared by rendering, physics (static mesh colliders) and navigation.
// Built-in shapes are named "box", "sphere", "cylinder", "capsule", "plane", "quad", "wedge",
// "rounded_box", "torus" and "spring"; other names are JSON files under the content folder:
//   { "positions": [[x,y,z], ...], "normals": [[x,y,z], ...] (optional),
//     "uvs": [[u,v], ...] (optional), "triangles": [i0, i1, i2, ...],
//     "submeshes": [count, ...] (optional: consecutive index counts, one per material) }
// Built-in shapes are centred on the origin: box 1x1x1; sphere 1 across; cylinder and capsule
// 1 across and 2 tall along y; plane 10x10 on y = 0 facing up; quad 1x1 in the xy plane facing
// -z; wedge a 1x1x1 box whose top slopes from full height at -z down to 0 at +z; rounded_box a
// 1x1x1 box whose edges and corners are rounded 0.15; torus a ring round y, 1 across and 0.3
// tall (a tube 0.15 thick about a circle 0.7 across); spring three turns of wire 0.14 thick
// coiled round y, 1 across and 1 tall, capped at both ends. All but plane and quad are closed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/math/math.h"

namespace eng {

struct Mesh {
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;             // one per position
  std::vector<Vec2> uvs;                 // one per position
  std::vector<uint32_t> indices;         // triangles (a, b, c) with cross(b - a, c - a) outwards
  std::vector<uint32_t> submesh_counts;  // index counts per submesh; empty means one
  Vec3 bounds_min, bounds_max;

  void compute_bounds();
  void compute_normals();  // flat-ish: averages face normals per shared position
};

// Loads a built-in shape or a mesh file through the content's asset loader (kind "mesh").
std::shared_ptr<const Mesh> builtin_mesh(const std::string& name);
void register_mesh_loader();

}  // namespace eng
