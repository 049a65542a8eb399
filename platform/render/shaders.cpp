/*
 * Stage sources for the scene's lit meshes, their shadow depth, sprites and text, and a final
 * picture copy. A mesh goes through its vertex stage twice: first with the depth stage to fill the
 * shadow map, then with the lit stage, which looks its own light-space position up in that map.
 * Fog is worked out at the corners, carried in a spare fourth component and mixed in last, per
 * pixel. Outputs and inputs of the mesh and sprite stages pair up by location number, so a slot
 * changed in one stage must change in its partner.
 */
#include "platform/render/shaders.h"

namespace eng::shaders {

const char* const kFogVertex = R"(
#ifdef FOG
uniform vec3 u_camera_pos;
uniform vec3 u_camera_forward;
uniform vec2 u_fog_range;
// The share of the colour left at a point: fog by depth along the view, which is linear over
// a triangle, so the value at the corners gives every pixel's exactly.
float fog_at(vec3 world) {
  float depth = dot(world - u_camera_pos, u_camera_forward);
  return (u_fog_range.y - depth) / max(u_fog_range.y - u_fog_range.x, 1e-4);
}
#endif
)";

// The matrix attribute fills locations 3 to 6, one a column. Dividing the normal by the squared
// column lengths before the matrix multiplies it leaves one over the scale: on an axis scaled by
// 2, 2 / 4 = 0.5. The 1e-8 floor covers an axis scaled to zero. The normal leaves here
// unnormalised.
const char* const kMeshVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in mat4 a_model;
uniform mat4 u_view_proj;
uniform mat4 u_light_view_proj;
// Fog's share of the colour rides in the normal's spare component: the rasteriser bins and
// interpolates every input by slots of four.
layout(location = 0) out vec4 v_normal_fog;
layout(location = 1) out vec3 v_world;
layout(location = 2) out vec2 v_uv;
layout(location = 3) out vec4 v_light;
void main() {
  vec4 world = a_model * vec4(a_position, 1.0);
  // The inverse transpose of rotation times scale is rotation over scale.
  vec3 s2 = vec3(dot(a_model[0].xyz, a_model[0].xyz), dot(a_model[1].xyz, a_model[1].xyz),
                 dot(a_model[2].xyz, a_model[2].xyz));
  v_normal_fog.xyz = mat3(a_model) * (a_normal / max(s2, vec3(1e-8)));
  v_world = world.xyz;
  v_uv = a_uv;
  v_light = u_light_view_proj * world;
#ifdef FOG
  v_normal_fog.w = fog_at(world.xyz);
#else
  v_normal_fog.w = 1.0;
#endif
  gl_Position = u_view_proj * world;
}
)";

// Rust takes gloss and metal away before the decal goes on, so a decal covers rust but keeps its
// dullness. The highlight's power must then be worked out again for each pixel: gloss 0.5 gives
// 2^6 = 64, and half rusted, 0.25 gives about 11. Shadow dims only the directional light and its
// highlight, never the ambient part; strength 0.6 leaves 0.4 of it. The depth bias grows from
// 0.0015 facing the light to 0.0045 edge on, against surfaces shadowing themselves.
const char* const kMeshFragment = R"(
precision mediump float;
precision mediump sampler2DShadow;
// Only what a variant reads: the vertex stage is shared, and the rasteriser interpolates
// every input declared.
#if !defined(UNLIT) || defined(FOG)
layout(location = 0) in vec4 v_normal_fog;
#endif
#ifdef SPECULAR
layout(location = 1) in vec3 v_world;
#endif
#if defined(MAIN_TEX) || defined(CAR_BODY)
layout(location = 2) in vec2 v_uv;
#endif
#ifdef SHADOWS
layout(location = 3) in vec4 v_light;
#endif
uniform vec4 u_color;
#ifdef MAIN_TEX
uniform sampler2D u_main_tex;
uniform vec4 u_main_st;
#endif
uniform float u_glossiness;
uniform float u_spec_power;
uniform float u_metallic;
uniform vec3 u_light_dir;
uniform vec3 u_light_color;
uniform vec3 u_ambient;
uniform vec3 u_camera_pos;
#ifdef SHADOWS
uniform sampler2DShadow u_shadow_map;
uniform float u_shadow_strength;
#endif
#ifdef FOG
uniform vec4 u_fog_color;
#endif
#ifdef CAR_BODY
uniform sampler2D u_rust_tex;
uniform vec4 u_rust_st;
uniform float u_rust;
uniform sampler2D u_mask_tex;
uniform vec4 u_mask_st;
#endif
out vec4 o_color;

#ifdef SHADOWS
float shadow_factor(vec3 n, vec3 l) {
  // The light's projection is orthographic (w is 1); outside the map the border reads lit.
  vec3 p = v_light.xyz * 0.5 + 0.5;
  float bias = 0.0015 + 0.003 * (1.0 - max(dot(n, l), 0.0));
  // One filtered comparison: the sampler weighs the four texels around the point, so the
  // edge fades over a texel of the map.
  float lit = texture(u_shadow_map, vec3(p.xy, min(p.z - bias, 1.0)));
  return mix(1.0, lit, u_shadow_strength);
}
#endif

void main() {
#ifdef MAIN_TEX
  vec4 base = u_color * texture(u_main_tex, v_uv * u_main_st.xy + u_main_st.zw);
#else
  vec4 base = u_color;
#endif
  float gloss = u_glossiness;
  float metal = u_metallic;
  float power = u_spec_power;
#ifdef CAR_BODY
  vec4 rust = texture(u_rust_tex, v_uv * u_rust_st.xy + u_rust_st.zw);
  float r = clamp(u_rust * rust.a, 0.0, 1.0);
  base.rgb = mix(base.rgb, rust.rgb, r);
  gloss *= 1.0 - r;
  metal *= 1.0 - r;
  power = exp2(10.0 * gloss + 1.0);
  vec4 decal = texture(u_mask_tex, v_uv * u_mask_st.xy + u_mask_st.zw);
  base.rgb = mix(base.rgb, decal.rgb, decal.a);
#endif
  vec3 color;
#ifdef UNLIT
  color = base.rgb;
#else
  vec3 n = normalize(v_normal_fog.xyz);
  vec3 l = -u_light_dir;
  float ndl = max(dot(n, l), 0.0);
#ifdef SHADOWS
  float lit = ndl > 0.0 ? shadow_factor(n, l) : 1.0;
#else
  float lit = 1.0;
#endif
  vec3 diffuse = base.rgb * (1.0 - 0.7 * metal);
  color = diffuse * (u_ambient + u_light_color * ndl * lit);
#ifdef SPECULAR
  vec3 v = normalize(u_camera_pos - v_world);
  vec3 h = normalize(l + v);
  float spec = ndl > 0.0 ? pow(max(dot(n, h), 0.0), power) * gloss : 0.0;
  vec3 spec_color = mix(vec3(0.04), base.rgb, metal);
  color += spec_color * spec * u_light_color * lit;
#endif
#endif
#ifdef FOG
  color = mix(u_fog_color.rgb, color, clamp(v_normal_fog.w, 0.0, 1.0));
#endif
  o_color = vec4(color, base.a);
}
)";

// The colour is a constant; the depth comes from gl_Position. The shadow pass therefore needs the
// light's matrix in u_view_proj, the same one the lit pass gets as u_light_view_proj.
const char* const kDepthFragment = R"(
precision mediump float;
out vec4 o_color;
void main() { o_color = vec4(1.0); }
)";

// A uv.x below -0.5 marks plain colour, and scale and offset must not touch it: -1 with an offset
// of 1 would become 0 and read the texture. Each corner of a plain triangle needs the mark, as the
// fragment stage tests the interpolated value.
const char* const kSpriteVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_uv;
layout(location = 7) in vec4 a_color;
layout(location = 8) in vec4 a_outline;
layout(location = 9) in float a_reach;
uniform mat4 u_view_proj;
uniform vec4 u_uv_st;
// The uvs, the outline's reach and fog's share of the colour in one slot of four.
layout(location = 0) out vec4 v_uv_reach_fog;
layout(location = 1) out vec4 v_color;
layout(location = 2) out vec4 v_outline;
#ifdef FOG
uniform bool u_fogged;
#endif
void main() {
#ifdef FOG
  v_uv_reach_fog.w = u_fogged ? fog_at(a_position) : 1.0;
#else
  v_uv_reach_fog.w = 1.0;
#endif
  // Plain colour keeps its negative uvs.
  v_uv_reach_fog.xy = a_uv.x < -0.5 ? a_uv : a_uv * u_uv_st.xy + u_uv_st.zw;
  v_uv_reach_fog.z = a_reach;
  v_color = a_color;
  v_outline = a_outline;
  gl_Position = u_view_proj * vec4(a_position, 1.0);
}
)";

// Distances grow towards the inside of a glyph, so a reach of 0.2 moves the outline's edge out
// from 0.502 to 0.302. The fill is laid over the ring, and dividing by the joint alpha gives back
// a colour not multiplied by alpha. The 0.004 floor keeps the two smoothstep edges apart where the
// distance is flat.
const char* const kSpriteFragment = R"(
precision mediump float;
layout(location = 0) in vec4 v_uv_reach_fog;
layout(location = 1) in vec4 v_color;
#ifdef DISTANCE_FIELD
layout(location = 2) in vec4 v_outline;
#endif
uniform sampler2D u_tex;
#ifdef FOG
uniform bool u_fogged;
uniform vec4 u_fog_color;
#endif
out vec4 o_color;
void main() {
  vec2 uv = v_uv_reach_fog.xy;
#ifdef DISTANCE_FIELD
  // The glyph's edge is at 0.5; the blur spans about a pixel on screen at any size.
  float d = texture(u_tex, uv).a;
  float w = max(fwidth(d) * 0.6, 0.004);
  float fill = smoothstep(0.502 - w, 0.502 + w, d) * v_color.a;
  float reach = v_uv_reach_fog.z;
  float ring = smoothstep(0.502 - reach - w, 0.502 - reach + w, d) * v_outline.a;
  float a = fill + ring * (1.0 - fill);
  vec3 rgb = (v_color.rgb * fill + v_outline.rgb * ring * (1.0 - fill)) / max(a, 1e-4);
  vec4 c = uv.x < -0.5 ? v_color : vec4(rgb, a);
#else
  vec4 c = uv.x < -0.5 ? v_color : v_color * texture(u_tex, uv);
#endif
  if (c.a <= 0.002) discard;
#ifdef FOG
  if (u_fogged) c.rgb = mix(u_fog_color.rgb, c.rgb, clamp(v_uv_reach_fog.w, 0.0, 1.0));
#endif
  o_color = c;
}
)";

// Positions are taken as clip space already, with no matrix, so corners at -1 and 1 fill the
// target.
const char* const kCopyVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_uv;
out vec2 v_uv;
void main() {
  v_uv = a_uv;
  gl_Position = vec4(a_position, 1.0);
}
)";

// Alpha is copied along with the colour, and v_uv pairs with the vertex stage by name, having no
// location.
const char* const kCopyFragment = R"(
precision mediump float;
in vec2 v_uv;
uniform sampler2D u_tex;
out vec4 o_color;
void main() { o_color = texture(u_tex, v_uv); }
)";

}  // namespace eng::shaders
