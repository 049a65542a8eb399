#pragma once

// The renderer's shaders, written in the GLSL ES 3.0 subset; the display puts the version line
// in front (330 core on the desktop, 300 es on phones).

namespace eng::shaders {

// Lit meshes; compiled once per variant with STANDARD, CAR_BODY or UNLIT defined.
extern const char* const kMeshVertex;
extern const char* const kMeshFragment;
// Depth only, for the shadow map.
extern const char* const kDepthVertex;
extern const char* const kDepthFragment;
// Coloured, textured triangles: lines, particles, 3D text and the interface.
extern const char* const kSpriteVertex;
extern const char* const kSpriteFragment;

}  // namespace eng::shaders
