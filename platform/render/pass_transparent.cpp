/*
 * Draws the blended part of a camera's picture: first the blended mesh groups, then the lines,
 * text and particles that gather_sprites has turned into quads. gather_sprites must run before the
 * pass and for the same camera, since it orders the quads by that camera's view and turns lines
 * and particles to face it. The sprites list is shared and refilled on each call.
 */
#include "platform/render/display_impl.h"

namespace eng {

using namespace render_detail;

void Display::Impl::transparent_pass(CameraFrame& f) {
  for (const MeshGroup& group : f.groups) {
    if (f.items[group.begin].blend) draw_mesh_group(f, group);
  }
  // Undoes what draw_mesh_group leaves set after a blended group.
  gl::DepthMask(GL_TRUE);
  gl::Disable(GL_BLEND);
  if (!sprites.vertices.empty()) draw_sprites(sprites, f.view_proj, &f);
}

void Display::Impl::gather_sprites(RenderWorld& w, const CameraFrame& f) {
  // Lines, text and particles: blended triangles built each frame.
  sprites.clear();
  const Vec3 cam_right = f.cam.transform().right(), cam_up = f.cam.transform().up();
  const Vec2 full_uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Nothing here writes depth, so the order of drawing decides which lies on top.
  struct Blended {
    Renderer* r;
    const Material* m;
    float depth;
  };
  std::vector<Blended> order;
  const Vec3 cam_forward = f.cam.transform().forward();
  for (Renderer* r : w.renderers) {
    if (!dynamic_cast<LineRenderer*>(r) && !dynamic_cast<TextMesh*>(r) &&
        !dynamic_cast<ParticleBurst*>(r)) {
      continue;
    }
    const Material* m = r->material_count() > 0 ? r->material_at(0) : nullptr;
    // Depth is measured along the view direction from the renderer's own position, so a long line
    // or a wide burst sorts as one thing.
    order.push_back({r, m, Vec3::dot(r->transform().position() - f.cam_pos, cam_forward)});
  }
  // Lower queues come first, then far before near; a renderer without a material counts as queue
  // 0. The stable sort keeps ties in the scene's order.
  std::stable_sort(order.begin(), order.end(), [](const Blended& a, const Blended& b) {
    const int qa = a.m ? a.m->queue : 0, qb = b.m ? b.m->queue : 0;
    return qa != qb ? qa < qb : a.depth > b.depth;
  });
  for (const Blended& b : order) {
    Renderer* r = b.r;
    const Material* m = b.m;
    const Color mc = m ? m->color : Color::white();
    if (auto* line = dynamic_cast<LineRenderer*>(r)) {
      const auto& pts = line->points;
      if (pts.size() < 2) continue;
      const Mat4 model = line->transform().local_to_world();
      std::vector<Vec3> wp(pts.size());
      for (size_t i = 0; i < pts.size(); ++i) {
        wp[i] = line->world_space ? pts[i] : model.transform_point(pts[i]);
      }
      const Color c = line->color * mc;
      const float half = line->width * 0.5f;
      auto side = [&](size_t i) {
        // The direction runs between a point's neighbours, or to its one neighbour at an end: of
        // three points, the middle one uses the third minus the first. Crossed with the way to the
        // camera, it gives a ribbon that faces the viewer.
        const Vec3 t = wp[std::min(i + 1, wp.size() - 1)] - wp[i == 0 ? 0 : i - 1];
        Vec3 s = Vec3::cross(t, f.cam_pos - wp[i]).normalized();
        // The cross product vanishes where the line points straight at the camera or the
        // neighbours coincide; the camera's right still gives it a width.
        if (s == Vec3::zero()) s = cam_right;
        return s * half;
      };
      Vec3 prev_side = side(0);
      for (size_t i = 0; i + 1 < wp.size(); ++i) {
        const Vec3 next_side = side(i + 1);
        const Vec3 q[4] = {wp[i] - prev_side, wp[i + 1] - next_side, wp[i + 1] + next_side,
                           wp[i] + prev_side};
        sprites.add(q, c, &white, full_uv);
        // Neighbouring segments share this edge, so the ribbon has no gap at a bend.
        prev_side = next_side;
      }
    } else if (auto* text = dynamic_cast<TextMesh*>(r)) {
      if (text->text.empty()) continue;
      const Font* font = text->font ? text->font.get() : default_font().get();
      if (!font) continue;
      const Mat4 model = text->transform().local_to_world();
      const Color c = text->color * mc;
      for (const GlyphQuad& g : font->layout(text->text, text->text_anchor())) {
        // Glyph corners are scaled by the text size and then placed by the transform, so text
        // keeps its own facing, unlike lines and particles.
        const Vec2 lo = g.min * text->size, hi = g.max * text->size;
        const Vec3 q[4] = {
            model.transform_point({lo.x, lo.y, 0}), model.transform_point({hi.x, lo.y, 0}),
            model.transform_point({hi.x, hi.y, 0}), model.transform_point({lo.x, hi.y, 0})};
        const Vec2 uv[4] = {g.uv_min, {g.uv_max.x, g.uv_min.y}, g.uv_max, {g.uv_min.x, g.uv_max.y}};
        sprites.add(q, c, &font->atlas(), uv);
      }
    } else if (auto* burst = dynamic_cast<ParticleBurst*>(r)) {
      const Texture* tex =
          m && m->texture_property("_MainTex") ? m->get_texture("_MainTex").get() : &dot;
      const Color tint = (m ? m->get_color("_TintColor") : Color::white()) * burst->color;
      for (const auto& pt : burst->particles()) {
        // Age 0.5 of a lifetime of 2 gives 0.25, leaving three quarters of the alpha. A lifetime
        // of 0 counts as fully aged, which avoids the division and makes the particle invisible.
        const float life = burst->lifetime > 0 ? pt.age / burst->lifetime : 1;
        Color c = tint;
        c.a *= 1 - life;
        const Vec3 rx = cam_right * (burst->size * 0.5f), ry = cam_up * (burst->size * 0.5f);
        const Vec3 q[4] = {pt.position - rx - ry, pt.position + rx - ry, pt.position + rx + ry,
                           pt.position - rx + ry};
        sprites.add(q, c, tex, full_uv);
      }
    }
  }
}

}  // namespace eng
