/*
 * Plays the repair effects on the bay's car. ie_Up turns a queued part id into a name, effect()
 * finds that name in one table and returns the matching routine, and the routine animates the body
 * or wheels for about half a second, in some cases after swapping a part. All but ie_fx_Color also
 * fade the rust through rust_wipe. The car can be destroyed between two frames, so each loop tests
 * _Car again after a wait and fetches the body and wheels anew.
 */
#include "bays/pit.h"
#include "platform/scene/scene.h"

namespace ww {
namespace {

const eng::Vec3 kRest{0, 0.4f, 0};
// ie_fx_Ress_Up writes these numbers and kRest's 0.4 out as literals, so a change here has to be
// made there too.
const eng::Vec3 kWheelScale{760, 1100, 1100};

float dt() { return eng::time().delta_time; }

// Ends at once, so that ie_Up can wait on the result of effect() even for an unknown name.
eng::Routine nothing() { co_return; }

}  // namespace

using Effect = eng::Routine (Pit::*)();

// A new effect needs a row here as well as an entry in _name_id; validate rejects an entry that
// has no row.
Effect effect_named(const std::string& name) {
  static const std::pair<const char*, Effect> table[] = {
      {"ie_fx_Disk", &Pit::ie_fx_Disk},     {"ie_fx_Ress_Up", &Pit::ie_fx_Ress_Up},
      {"ie_fx_Color", &Pit::ie_fx_Color},   {"ie_fx_Graff", &Pit::ie_fx_Graff},
      {"ie_fx_Mesh_4", &Pit::ie_fx_Mesh_4}, {"ie_fx_Mesh_2", &Pit::ie_fx_Mesh_2},
      {"ie_fx_Mesh_3", &Pit::ie_fx_Mesh_3}, {"ie_fx_Ress_Dw", &Pit::ie_fx_Ress_Dw}};
  for (const auto& [n, fx] : table) {
    if (name == n) return fx;
  }
  return nullptr;
}

bool Pit::is_effect(const std::string& name) { return effect_named(name) != nullptr; }

std::string Pit::validate() const {
  for (size_t id = 0; id < _name_id.size(); ++id) {
    if (!is_effect(_name_id[id])) {
      return "bay '" + object().path() + "': _name_id entry " + std::to_string(id) + " ('" +
             _name_id[id] + "') names no repair effect";
    }
  }
  return "";
}

eng::Routine Pit::effect(const std::string& name) {
  if (const Effect fx = effect_named(name)) return (this->*fx)();
  eng::log_warn("bay '", object().path(), "': no repair effect named '", name, "'");
  return nothing();
}

// The fade starts from the current rust, not from the first value, so it compounds: from 1, passes
// at t = 0.25, 0.5, 0.75 and 1 leave 0.75, 0.375, about 0.09 and 0. Effects that follow then find
// no rust left to fade.
void Pit::rust_wipe(float t) {
  _car_Rust = eng::lerp(_car_Rust, 0, t);
  Car* car = _Car.get();
  if (car && car->_b_rust) fn_Up_Color(_car_Gloss, _car_Metall, _c_Car, _car_Rust, false);
}

eng::Routine Pit::ie_fx_Color() {
  Car* car = _Car.get();
  if (!car) co_return;
  if (_c_S.empty()) {
    eng::log_warn("bay '", object().path(), "' has no palette to paint with");
    co_return;
  }
  const eng::Color target = _c_S[eng::random().range(0, static_cast<int>(_c_S.size()))] * 1.2f;
  if (_par_Smoke) {
    const eng::Transform& ct = car->transform();
    const eng::Vec3 centre = body() ? body()->transform().position() : ct.position();
    for (int i = 0; i < 15; ++i) {
      const float a = eng::random().range(-2.0f, 2.5f);
      const float b = eng::random().range(-1.5f, 1.5f);
      eng::Object& puff = eng::scene().instantiate(
          *_par_Smoke.get(), centre + ct.forward() * a + ct.right() * b + ct.up() * 1.75f,
          ct.rotation(), &car->object());
      if (eng::Renderer* r = puff.get_component_in_children<eng::Renderer>(true)) {
        if (eng::MaterialRef m = r->material()) {
          m->set_color("_TintColor", {0.6f * target.r, 0.6f * target.g, 0.6f * target.b, 0.5f});
        }
      }
      eng::scene().destroy(puff, 1);
    }
  }
  float t = 0;
  do {
    t += 2 * dt();
    if (!_Car) co_return;
    if (eng::Object* b = body()) {
      b->transform().set_local_scale({1, 1 + 0.4f * _cur_Parabola.evaluate(t), 1});
    }
    // fn_Up_Color stores the blend in _c_Car, so the next pass blends on from there and lands on
    // target as t reaches 1. Rust goes to 0 on the first pass, with no fade, and cars without
    // _b_rust are painted too.
    fn_Up_Color(1, 0.4f, eng::Color::lerp(_c_Car, target, t), 0, false);
    co_await eng::next_frame();
  } while (t < 1);
}

eng::Routine Pit::ie_fx_Graff() {
  Car* car = _Car.get();
  if (!car || !body()) co_return;
  // The hop is added to this saved position each frame; added to the current one it would pile up.
  const eng::Vec3 v_o = body()->transform().local_position();
  if (car->_tex_grafity_S.empty()) {
    eng::log_warn("car '", car->object().name(), "' has no decals");
  } else {
    fn_Up_Graff(
        car->_tex_grafity_S[eng::random().range(0, static_cast<int>(car->_tex_grafity_S.size()))],
        7);
  }
  float t = 0;
  do {
    t += 2 * dt();
    if (!_Car) co_return;
    rust_wipe(t);
    if (eng::Object* b = body()) {
      b->transform().set_local_position(v_o + eng::Vec3{0, 0.3f * _cur_Parabola.evaluate(t), 0});
      b->transform().set_local_euler_angles({9 * _cur_Zigzag.evaluate(t), 0, 0});
    }
    co_await eng::next_frame();
  } while (t < 1);
}

eng::Routine Pit::ie_fx_Disk() {
  if (!_Car || !body()) co_return;
  fn_Up_Disk();
  const eng::Vec3 v_o = body()->transform().local_position();
  float t = 0;
  do {
    t += 2 * dt();
    if (!_Car) co_return;
    rust_wipe(t);
    if (eng::Object* b = body()) {
      b->transform().set_local_position(v_o + eng::Vec3{0, 0.3f * _cur_Parabola.evaluate(t), 0});
    }
    co_await eng::next_frame();
  } while (t < 1);
}

eng::Routine Pit::ie_fx_Ress_Up() {
  if (!_Car) co_return;
  float t = 0;
  do {
    t += 2 * dt();
    if (!_Car) co_return;
    const float r = _cur_Ress.evaluate(t);
    rust_wipe(t);
    if (eng::Object* w = wheels()) {
      w->transform().set_local_position({0, 0.4f + 0.1f * r, 0});
      for (size_t i = 0; i < 4; ++i) {
        if (eng::Object* wheel = w->child(i)) {
          // At a curve value of 1 a wheel grows from 1100 to 1540 in y and z while x stays 760;
          // the wheel group then sits at 0.5 and the body at 0.9.
          const float grow = 1100 * (1 + 0.4f * r);
          wheel->transform().set_local_scale({760, grow, grow});
        }
      }
    }
    if (eng::Object* b = body()) b->transform().set_local_position({0, 0.4f + 0.5f * r, 0});
    co_await eng::next_frame();
  } while (t < 1);
}

eng::Routine Pit::ie_fx_Ress_Dw() {
  if (!_Car) co_return;
  float t = 0;
  do {
    t += 2 * dt();
    if (!_Car) co_return;
    const float a = eng::clamp01(_cur_Ress.evaluate(t));
    const float z = _cur_Zigzag.evaluate(t);
    rust_wipe(t);
    if (eng::Object* b = body()) {
      b->transform().set_local_position(eng::Vec3::lerp(kRest, {0, 0.2f, 0}, a));
      b->transform().set_local_scale({1 + 0.1f * z, 1, 1});
    }
    if (eng::Object* w = wheels()) {
      eng::Transform& wt = w->transform();
      // Blends from wherever the wheels are now, so they come to rest as a reaches 1, whatever an
      // earlier effect left; the body's blend starts from kRest.
      wt.set_local_position(eng::Vec3::lerp(wt.local_position(), kRest, a));
      wt.set_local_scale({1 - 0.1f * a, 1, 1});
      for (size_t i = 0; i < 4; ++i) {
        if (eng::Object* wheel = w->child(i)) {
          eng::Transform& s = wheel->transform();
          s.set_local_scale(eng::Vec3::lerp(s.local_scale(), kWheelScale, a));
        }
      }
    }
    co_await eng::next_frame();
  } while (t < 1);
}

eng::Routine Pit::fx_mesh(int _n, const std::vector<eng::Template> Car::*list, float wobble) {
  Car* car = _Car.get();
  eng::Object* socket = body() ? body()->child(_n) : nullptr;
  if (!car || !socket) co_return;
  const std::vector<eng::Template>& variants = car->*list;
  if (variants.empty()) {
    eng::log_warn("car '", car->object().name(), "' has no part variants for socket ", _n);
    co_return;
  }
  if (socket->child_count() > 0) {
    eng::Object* fitted = socket->child(0);
    // Detached first, so the new part becomes child 0 of the socket, where the next swap looks for
    // the old one.
    fitted->set_parent(nullptr);
    eng::scene().destroy(*fitted);
  }
  eng::Ref<eng::Object> part;
  // An empty variant leaves the socket bare, but the wobble and the rust fade still run.
  if (const eng::Object* v =
          variants[eng::random().range(0, static_cast<int>(variants.size()))].get()) {
    part = &eng::scene().instantiate(*v, socket->transform().position(),
                                     socket->transform().rotation(), socket);
    part->transform().set_local_scale(eng::Vec3::one());
  }
  float t = 0;
  do {
    t += 2 * dt();
    if (!_Car) co_return;
    rust_wipe(t);
    if (eng::Object* p = part.get())
      p->transform().set_local_scale(eng::Vec3::one() * _cur_Ress.evaluate(t));
    if (eng::Object* b = body())
      b->transform().set_local_euler_angles({wobble * _cur_Zigzag.evaluate(t), 0, 0});
    co_await eng::next_frame();
  } while (t < 1);
}

// The number passed is the socket's child index under the body group, one of the 2 to 4 that
// Car::validate requires.
eng::Routine Pit::ie_fx_Mesh_2() { return fx_mesh(2, &Car::_mesh_Engine_S, 7); }
eng::Routine Pit::ie_fx_Mesh_3() { return fx_mesh(3, &Car::_mesh_Defender_S, 7); }
eng::Routine Pit::ie_fx_Mesh_4() { return fx_mesh(4, &Car::_mesh_Spoiler_S, -7); }

}  // namespace ww
