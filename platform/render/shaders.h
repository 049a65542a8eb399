#pragma once

// The renderer's shaders, written in the GLSL ES 3.1 subset; the display puts the version line
// in front (330 core with separate stages on the desktop, 310 es on phones). The meshes' and
// the sprites' stages are programs of their own, one vertex stage serving many fragment
// stages, so what the vertex stage passes on is matched by location.

namespace eng::shaders {

// Put in front of every vertex stage: with FOG defined, `fog_at(world)`, the share of the
// colour fog leaves at a point.
extern const char* const kFogVertex;
// Lit meshes; compiled once per variant with STANDARD, CAR_BODY or UNLIT defined, and with
// SHADOWS, FOG, SPECULAR (a highlight) and MAIN_TEX (an image over the colour) for the surfaces
// that need them: the software rasteriser runs both sides of a branch, so a switched-off feature
// is compiled out rather than skipped.
extern const char* const kMeshVertex;
extern const char* const kMeshFragment;
// Depth only, for the shadow map (after the lit meshes' vertex stage).
extern const char* const kDepthFragment;
// Coloured, textured triangles: lines, particles, 3D text and the interface; always with FOG,
// fogged where `u_fogged` is set (the world of a scene with fog); DISTANCE_FIELD for font
// atlases (glyph edges and outlines from distances).
extern const char* const kSpriteVertex;
extern const char* const kSpriteFragment;
// A picture copied onto the frame as it is, filtered by its sampler.
extern const char* const kCopyVertex;
extern const char* const kCopyFragment;

}  // namespace eng::shaders
