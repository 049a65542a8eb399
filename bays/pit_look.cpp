/*
 * Changes how the bay's car looks: the paint, rust and decal on its body materials, and its four
 * wheels. create_car and the repair effects call in here, the fades once per frame. fn_Up_Color
 * also records its arguments on the bay, and the next step of a fade starts from those.
 */
#include <algorithm>

#include "bays/pit.h"
#include "platform/scene/scene.h"

namespace ww {
namespace {

// Which body slots are paint; the others are glass, lights and trim.
constexpr bool kPainted[10] = {true, true, false, false, false, false, false, true, true, true};

}  // namespace

eng::Renderer* Pit::body_renderer() const {
  eng::Object* b = body();
  eng::Object* shell = b ? b->child(0) : nullptr;
  return shell ? shell->get_component<eng::Renderer>() : nullptr;
}

void Pit::fn_Up_Color(float _f_gloss, float _f_metall, eng::Color _c, float _f_rust, bool _b_rnd) {
  _car_Rust = _f_rust;
  _car_Gloss = _f_gloss;
  _car_Metall = _f_metall;
  _c_Car = _c;
  eng::Renderer* r = body_renderer();
  if (!r) return;
  if (_tx_rust_S.empty() && !warned_rust_) {
    warned_rust_ = true;
    eng::log_warn("bay '", object().path(), "' has no rust texture; cars show none");
  }
  std::vector<eng::MaterialRef> list = r->materials();
  // kPainted has ten entries, so materials past the tenth are left alone; of the ten, slots 0, 1,
  // 7, 8 and 9 are painted.
  const size_t n = std::min<size_t>(list.size(), 10);
  for (size_t i = 0; i < n; ++i) {
    if (!kPainted[i] || !list[i]) continue;
    eng::Material& m = *list[i];
    if (!_tx_rust_S.empty()) m.set_texture("_MainTex_B", _tx_rust_S[0]);
    m.set_texture_scale("_MainTex_B", {0.5f, 1});
    // A new rusty car gets a random rust offset. The fades pass false and leave it, so the pattern
    // stays put while the rust goes.
    if (_b_rnd) {
      const float x = eng::random().range(0.0f, 1.0f);
      const float y = eng::random().range(0.0f, 1.0f);
      m.set_texture_offset("_MainTex_B", {x, y});
    }
    m.set_float("_f_Rust", _f_rust);
    m.set_float("_Glossiness", _f_gloss);
    m.set_float("_Metallic", _f_metall);
    m.color = _c;
  }
  r->set_materials(std::move(list));
}

void Pit::fn_Up_Graff(const eng::Asset<eng::Texture>& _tx, int _n) {
  eng::Renderer* r = body_renderer();
  if (!r) return;
  std::vector<eng::MaterialRef> list = r->materials();
  // A body with seven materials or fewer has no slot 7, so ie_fx_Graff puts no decal on it and the
  // list goes back unchanged.
  if (_n >= 0 && _n < static_cast<int>(std::min<size_t>(list.size(), 10)) && kPainted[_n] && _tx &&
      list[_n]) {
    list[_n]->set_texture("_Mask", _tx);
  }
  r->set_materials(std::move(list));
}

void Pit::fn_Up_Disk() {
  Car* car = _Car.get();
  eng::Object* group = wheels();
  if (!car || !group) return;
  if (car->_mesh_Disk_S.empty()) {
    eng::log_warn("car '", car->object().name(), "' has no wheel variants");
    return;
  }
  const int a = eng::random().range(0, static_cast<int>(car->_mesh_Disk_S.size()));
  const eng::Object* variant = car->_mesh_Disk_S[a].get();
  if (!variant) return;
  std::vector<eng::Object*> old;
  // New wheels join the group behind the old ones, so child(w) still finds the old wheels;
  // removing them inside this loop would shift the indices.
  for (size_t w = 0; w < 4; ++w) {
    eng::Object* wheel = group->child(w);
    if (!wheel) break;
    const eng::Transform& wt = wheel->transform();
    eng::Object& fresh = eng::scene().instantiate(*variant, wt.position(), wt.rotation(), group);
    fresh.transform().set_local_scale(wt.local_scale());
    old.push_back(wheel);
  }
  // Off the group at once, so that children 0 to 3 are the new wheels from now on.
  for (eng::Object* wheel : old) {
    wheel->set_parent(nullptr);
    eng::scene().destroy(*wheel);
  }
}

}  // namespace ww
