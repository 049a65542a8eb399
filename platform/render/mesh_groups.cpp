/*
 * Turns a camera's draw items into instanced draws. group_meshes sorts the items so that equal
 * draws lie side by side, records the runs that hold something visible as groups, and orders
 * those; draw_mesh_group then draws one group, taking its state from the run's first item. A group
 * holds indices into f.items, so that list must keep its order from grouping until the last group
 * is drawn. The frame remembers the bound program and material, which lets neighbouring groups
 * that share them skip uploads.
 */
#include "platform/render/display_impl.h"

namespace eng {

using namespace render_detail;

namespace {

void set_st(Program& p, const char* name, const Material& m, const char* prop) {
  const Vec2 s = m.get_texture_scale(prop), o = m.get_texture_offset(prop);
  uniform(p.at(name), s.x, s.y, o.x, o.y);
}

}  // namespace

void Display::Impl::group_meshes(CameraFrame& f) {
  std::vector<DrawItem>& items = f.items;
  std::sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) {
    // False sorts before true, so opaque items come first.
    if (a.blend != b.blend) return b.blend;
    if (a.program != b.program) return a.program < b.program;
    if (a.variant != b.variant) return a.variant < b.variant;
    if (a.material != b.material) return a.material < b.material;
    if (a.mesh != b.mesh) return a.mesh < b.mesh;
    if (a.submesh != b.submesh) return a.submesh < b.submesh;
    // Reached only by items equal in everything above, so one blend flag speaks for both.
    // Distances 3 and 8 go 3, 8 when opaque and 8, 3 when blended.
    if (a.distance != b.distance)
      return a.blend ? a.distance > b.distance : a.distance < b.distance;
    // One order whatever the order they came in: a kept picture redrawn where something moved
    // draws its still meshes as before.
    return a.matrix < b.matrix;
  });
  std::vector<MeshGroup>& groups = f.groups;
  for (size_t i = 0; i < items.size();) {
    // Nearest starts at infinity and first at the largest value, so the items can only lower them.
    MeshGroup g{i, i, INFINITY, 0, UINT64_MAX};
    // Relies on same_draw holding between an item and itself; otherwise the run would stay empty
    // and i would not advance.
    for (; g.end < items.size() && same_draw(items[i], items[g.end]); ++g.end) {
      const DrawItem& item = items[g.end];
      // The matrix index sits above the submesh, so it decides first: matrix 2, submesh 1 gives 2
      // * 2^32 + 1. Hidden items count too, which keeps the tie-break steady as instances come in
      // and out of view.
      g.first = std::min(g.first, uint64_t{item.matrix} << 32 | item.submesh);
      if (!item.visible) continue;
      g.nearest = std::min(g.nearest, item.distance);
      g.farthest = std::max(g.farthest, item.distance);
    }
    // A run without a visible item leaves nearest at infinity and makes no group.
    if (g.nearest < INFINITY) groups.push_back(g);
    i = g.end;
  }
  // Opaque draws near to far, so the depth test spares the pixels they hide (a floor or a
  // wall, centred far off, comes after what stands on it); blended ones after, by queue and
  // far to near; ties in the scene's order.
  std::sort(groups.begin(), groups.end(), [&](const MeshGroup& a, const MeshGroup& b) {
    const bool ab = items[a.begin].blend, bb = items[b.begin].blend;
    if (ab != bb) return bb;
    if (!ab && a.nearest != b.nearest) return a.nearest < b.nearest;
    const int qa = items[a.begin].material->queue, qb = items[b.begin].material->queue;
    if (ab && qa != qb) return qa < qb;
    // The farthest visible instance places the whole group: one spanning 2 to 10 draws before one
    // spanning 4 to 6.
    if (ab && a.farthest != b.farthest) return a.farthest > b.farthest;
    return a.first < b.first;
  });
}

void Display::Impl::draw_mesh_group(CameraFrame& f, const MeshGroup& group) {
  const RenderSettings& env = f.env;
  const std::vector<DrawItem>& items = f.items;
  const DrawItem& first = items[group.begin];
  Program& p = mesh_program(first.program, first.variant);
  if (!p.id) return;
  if (f.bound_program != &p) {
    f.bound_program = &p;
    // Uniforms belong to a program, so after a switch the material's values must be sent again
    // even if the material is the same.
    f.bound_material = nullptr;
    p.use();
    // A program keeps its uniforms while others are in use, so the camera's values are sent once
    // per variant and frame.
    if (!f.prepared[first.program][first.variant]) {
      f.prepared[first.program][first.variant] = true;
      const Vec3 light_dir = f.light_dir, cam_pos = f.cam_pos;
      const Color lc = f.lc;
      uniform(p.at("u_view_proj"), f.view_proj);
      uniform(p.at("u_light_view_proj"), f.light_vp);
      uniform(p.at("u_light_dir"), light_dir.x, light_dir.y, light_dir.z);
      uniform(p.at("u_light_color"), lc.r, lc.g, lc.b);
      uniform(p.at("u_ambient"), env.ambient.r, env.ambient.g, env.ambient.b);
      uniform(p.at("u_camera_pos"), cam_pos.x, cam_pos.y, cam_pos.z);
      uniform(p.at("u_camera_forward"), f.cam_forward.x, f.cam_forward.y, f.cam_forward.z);
      uniform(p.at("u_shadow_strength"), f.shadows ? f.light->shadow_strength : 0.0f);
      uniform(p.at("u_fog_color"), env.fog_color.r, env.fog_color.g, env.fog_color.b, 1);
      uniform(p.at("u_fog_range"), env.fog_start, env.fog_end);
      // These numbers are texture units and must match the ActiveTexture calls below.
      uniform_int(p.at("u_main_tex"), 0);
      uniform_int(p.at("u_rust_tex"), 1);
      uniform_int(p.at("u_mask_tex"), 2);
      uniform_int(p.at("u_shadow_map"), 3);
    }
  }
  gl::ActiveTexture(GL_TEXTURE3);
  gl::BindTexture(GL_TEXTURE_2D, shadow_tex);
  // Unlit, particle and text materials show both faces, as flat icons and signs need.
  if (first.program == kUnlit) {
    gl::Disable(GL_CULL_FACE);
  } else {
    gl::Enable(GL_CULL_FACE);
  }
  // Blending stays on and depth writes stay off on return; transparent_pass resets both after its
  // last group.
  if (first.blend) {
    gl::Enable(GL_BLEND);
    blend_over_picture();
    gl::DepthMask(GL_FALSE);
  }
  // Skipping an unchanged material is right only while nothing else has rebound texture units 0 to
  // 2 since.
  if (f.bound_material != first.material) {
    f.bound_material = first.material;
    const Material& m = *first.material;
    Color c = m.color;
    if (m.shader == "particle") c = c * m.get_color("_TintColor");
    uniform(p.at("u_color"), c.r, c.g, c.b, c.a);
    const float gloss = m.get_float("_Glossiness");
    uniform(p.at("u_glossiness"), gloss);
    // A gloss of 0 gives a power of 2, 0.5 gives 64 and 1 gives 2048.
    uniform(p.at("u_spec_power"), std::exp2(10 * gloss + 1));
    uniform(p.at("u_metallic"), m.get_float("_Metallic"));
    auto tex = [&](const char* prop, const Texture* fallback) {
      const TextureProperty* t = m.texture_property(prop);
      return t ? t->texture.get() : fallback;
    };
    if (first.variant & kTextureBit) {
      gl::ActiveTexture(GL_TEXTURE0);
      gl::BindTexture(GL_TEXTURE_2D, texture(tex("_MainTex", &white)));
      set_st(p, "u_main_st", m, "_MainTex");
    }
    if (first.program == kCarBody) {
      gl::ActiveTexture(GL_TEXTURE1);
      gl::BindTexture(GL_TEXTURE_2D, texture(tex("_MainTex_B", &clear)));
      set_st(p, "u_rust_st", m, "_MainTex_B");
      uniform(p.at("u_rust"), m.get_float("_f_Rust"));
      gl::ActiveTexture(GL_TEXTURE2);
      gl::BindTexture(GL_TEXTURE_2D, texture(tex("_Mask", &clear)));
      set_st(p, "u_mask_st", m, "_Mask");
    }
  }
  batch.clear();
  // A run may mix visible and hidden items; group_meshes made sure that at least one is visible.
  for (size_t i = group.begin; i < group.end; ++i) {
    if (items[i].visible) batch.push_back(matrices[items[i].matrix]);
  }
  counts.world_triangles += draw_batch(*first.mesh, first.submesh);
}

}  // namespace eng
