#include "player/gg.h"

#include <cmath>

#include "core/level.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "economy/buy.h"
#include "economy/menu.h"
#include "platform/anim/anim.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/scene/log.h"
#include "platform/scene/time.h"
#include "player/ch.h"
#include "player/item.h"

namespace ww {

void GG::fields(eng::Fields& f) { f("_Ch", _Ch)("_Room", _Room)("_Menu", _Menu)("_Tele", _Tele); }

void GG::awake() {
  _ = this;
  _Ch = get_component<Ch>();
  eng::Animator* ani = nullptr;
  for (eng::Object* c : object().children()) {
    if ((ani = c->get_component_in_children<eng::Animator>(true))) break;
  }
  if (Ch* ch = _Ch.get()) ch->_Ani = ani;
  if (!ani) return;
  ani->cross_fade_fixed("Move", 0);
  ani->transform().set_local_scale({0.95f, 0.95f, 0.95f});
  if (eng::Object* head = ani->bone(eng::HumanBone::Head)) {
    head->transform().set_local_scale({0.35f, 0.35f, 0.35f});
  }
}

void GG::start() {
  const float x = eng::prefs().get_float("_x_pos");
  const float z = eng::prefs().get_float("_z_pos");
  // A coordinate that truncates to 0; a damaged one (not finite) does not, and is judged below.
  auto none = [](float v) { return std::fabs(v) < 1; };
  if (!none(x) || !none(z)) {
    const float heading = eng::prefs().get_float("_a_pos");
    if (std::isfinite(heading)) {
      transform().set_rotation(eng::Quat::angle_axis(heading, eng::Vec3::up()));
    } else {
      eng::log_warn("the saved heading ", heading, " is not an angle; the player keeps its own");
    }
    place(start_spot({x, 0, z}));
    judge_again_ = true;
  } else {
    // A level that names its entrance starts there; (0, 0, 75) is the shipped workshops' one.
    const LEVEL* level = LEVEL::_.get();
    const eng::Object* entrance = level ? level->object().find("Entrance") : nullptr;
    place(entrance ? entrance->transform().position() : eng::Vec3{0, 0, 75});
  }
  start_routine(ie_Buy());
  start_routine(ie_Help());
}

// What the other components make in their own first frame (a zone's figure) is there once they
// have all started, still before the first physics step sets anything off.
void GG::fixed_update() {
  if (!judge_again_) return;
  judge_again_ = false;
  const eng::Vec3 here = transform().position();
  // The camera has begun to follow by now: it moves only with the player.
  if (const eng::Vec3 spot = start_spot(here); spot != here) place(spot);
}

void GG::place(eng::Vec3 p) {
  transform().set_position(p);
  if (eng::Camera* cam = eng::Camera::main(); cam && cam->object().parent()) {
    cam->object().parent()->transform().set_position(p);
  }
}

eng::Routine GG::ie_Buy() {
  auto ring = [this]() -> Info* {
    Ch* ch = _Ch.get();
    return ch ? ch->_Info.get() : nullptr;
  };
  auto moving = [this] { return _Ch && _Ch->_v_Mov != eng::Vec3::zero(); };
  for (;;) {
    if (moving()) {
      if (Info* info = ring()) info->object().set_active(false);
      co_await eng::next_frame();
      continue;
    }
    Buy* zone = nullptr;
    for (eng::Collider* c : eng::overlap_sphere(transform().position(), 0)) {
      if ((zone = c->object().get_component_in_parent<Buy>())) break;
    }
    const SCORE* score = SCORE::_.get();
    if (!zone || !score || zone->_Cena > score->_many) {
      co_await eng::next_frame();
      continue;
    }
    eng::Ref<Buy> z = zone;
    if (Info* info = ring()) {
      info->object().set_active(true);
      if (info->_ren_Icon) {
        if (eng::MaterialRef m = info->_ren_Icon->material()) m->set_texture("_MainTex", zone->_Tx);
      }
    }
    float t = 0;
    bool filled = false;
    while (!moving()) {
      t += eng::time().delta_time;
      if (Info* info = ring()) info->fn_Buy(t);
      co_await eng::next_frame();
      if (t >= 1) {
        filled = true;
        break;
      }
    }
    if (filled) {
      if (Info* info = ring()) info->object().set_active(false);
      if (Buy* bought = z.get()) start_routine(bought->ie_A());
    }
    co_await eng::next_frame();
  }
}

void GG::update() {
  eng::log_trace(fn_Time_Convert(static_cast<float>(eng::time().time)));
  // Where the player came to rest is stored at once: a crash must not lose it. The end of
  // the frame commits it with everything else.
  const Ch* ch = _Ch.get();
  const bool moving = ch && ch->_v_Mov != eng::Vec3::zero();
  if (was_moving_ && !moving) save_position();
  was_moving_ = moving;
}

void GG::on_trigger_enter(eng::Collider& other) {
  Menu* station = other.object().get_component_in_parent<Menu>();
  _Menu = station;
  if (station) {
    if (const Room* room = station->_Room.get())
      eng::log_debug("perk station: ", room->object().name());
    open_perk_panel(*station);
  }
  _Tele = other.object().get_component_in_parent<Tele>();
  if (Tele* tele = _Tele.get(); tele && ALL::_) ALL::_->fn_Tele(tele->_go);
}

void GG::on_application_pause(bool paused) {
  if (paused) save_position();
}

void GG::save_position() {
  const eng::Vec3 p = transform().position();
  eng::prefs().set_float("_x_pos", p.x);
  eng::prefs().set_float("_z_pos", p.z);
  eng::prefs().set_float("_a_pos", transform().euler_angles().y);
}

std::string GG::fn_Time_Convert(float millisec) {
  return "TIME " + std::to_string(static_cast<int>(millisec / 60)) + "  " +
         std::to_string(static_cast<int>(millisec));
}

}  // namespace ww
