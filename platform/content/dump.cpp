/*
 * Turns a scene into JSON text by walking down from each root and appending one entry per visited
 * object to a flat list. Component fields come from write_fields, the frame count and time from
 * the scene's clock. Nesting shows only in each object's path.
 */
#include <nlohmann/json.hpp>

#include "platform/content/content.h"
#include "platform/content/field_json.h"
#include "platform/scene/scene.h"

namespace eng {

std::string dump_scene(const Scene& scene) {
  using json = nlohmann::ordered_json;
  json objects = json::array();
  for (const Object* root : scene.roots()) {
    root->walk([&](Object& o) {
      const Transform& t = o.transform();
      const Vec3 p = t.position();
      const Vec3 e = t.euler_angles();
      const Vec3 s = t.lossy_scale();
      json comps = json::array();
      for (const auto& c : o.components()) {
        // write_fields returns a plain json, which sorts its keys, so fields come out in name
        // order while the ordered_json entries around them keep the order written here.
        comps.push_back({{"type", c->type().name},
                         {"enabled", c->enabled()},
                         {"fields", json(write_fields([&](Fields& f) { c->fields(f); }))}});
      }
      objects.push_back({{"path", o.path()},
                         {"active_self", o.active_self()},
                         {"active", o.active_in_scene()},
                         {"position", {p.x, p.y, p.z}},
                         {"rotation", {e.x, e.y, e.z}},
                         {"scale", {s.x, s.y, s.z}},
                         {"components", comps}});
    });
  }
  const Time& time = scene.time();
  json out = {{"frame", time.frame_count}, {"time", time.time}, {"objects", objects}};
  return out.dump(1) + "\n";
}

}  // namespace eng
