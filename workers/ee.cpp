#include "workers/ee.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bays/pit.h"
#include "core/game.h"
#include "core/proto.h"
#include "core/room.h"
#include "player/ch.h"
#include "player/item.h"
#include "player/key.h"

namespace ww {
namespace {

bool help_shown() {
  const GAME* game = GAME::_.get();
  return game && game->_ui_Help && game->_ui_Help->active_self();
}

// Whether `p` lies over the box widened by `margin` along its two level axes.
bool within_margin(const eng::BoxCollider& box, eng::Vec3 p, float margin) {
  const eng::Transform& t = box.transform();
  const eng::Vec3 local = t.inverse_transform_point(p) - eng::Vec3(box.center);
  const eng::Vec3 size = box.size;
  const eng::Vec3 scale = t.lossy_scale();
  return (std::fabs(local.x) - size.x * 0.5f) * std::fabs(scale.x) <= margin &&
         (std::fabs(local.z) - size.z * 0.5f) * std::fabs(scale.z) <= margin;
}

int part_id(const Key& shelf) {
  const Item* item = shelf._pref_Item ? shelf._pref_Item.get()->get_component<Item>() : nullptr;
  return item ? item->_id : -1;
}

}  // namespace

eng::Animator* dress_worker_figure(eng::Object& model) {
  eng::Animator* ani = model.get_component_in_children<eng::Animator>(true);
  model.transform().set_local_scale(eng::Vec3::one() * kWorkerScale);
  if (!ani) return nullptr;
  if (const PROTO* proto = PROTO::_.get(); proto && proto->_Control) {
    ani->set_controller(proto->_Control);
  }
  if (eng::Object* head = ani->bone(eng::HumanBone::Head)) {
    head->transform().set_local_scale(eng::Vec3::one() * kWorkerHeadScale);
  }
  return ani;
}

void Ee::fields(eng::Fields& f) {
  f("_cur_Nav_Speed", _cur_Nav_Speed)("_cur_Nav_Mass", _cur_Nav_Mass)("_Ch", _Ch)("_Col", _Col)(
      "_Nav", _Nav)("_Room", _Room)("_t_stop", _t_stop)("_v_Lost", _v_Lost)("_v_Delta", _v_Delta)(
      "_col_S", _col_S)("_key_Trg", _key_Trg)("_pit_Trg", _pit_Trg)("_dist", _dist);
}

void Ee::awake() {
  if (PROTO* proto = PROTO::_.get()) proto->_ee_all_S.push_back(this);
  Room* room = object().get_component_in_parent<Room>(true);
  _Room = room;
  if (room) room->_ee_S.push_back(this);
  _Ch = get_component<Ch>();
  _Col = object().get_component_in_children<eng::CapsuleCollider>(true);
  dress_model();
  _Nav = get_component<eng::NavAgent>();
  _v_Lost = transform().position();
  if (eng::NavAgent* nav = _Nav.get()) {
    nav->update_position = true;
    nav->update_rotation = true;
    nav->angular_speed = 3600;
    nav->speed = _Ch ? _Ch->_speed : nav->speed;
    nav->acceleration = 99999;
    nav->auto_braking = false;
  }
}

void Ee::dress_model() {
  const Room* room = _Room.get();
  if (!room || !room->_pref_Ch) {
    eng::log_warn("worker '", object().path(), "' has no room with a character model");
    return;
  }
  eng::Object& model = eng::scene().instantiate(*room->_pref_Ch.get(), transform().position(),
                                                transform().rotation(), &object());
  // The controller goes on first: a new controller starts over from its default states.
  eng::Animator* ani = dress_worker_figure(model);
  if (Ch* ch = _Ch.get()) ch->_Ani = ani;
  if (!ani) return;
  ani->cross_fade_fixed("Move", 0);
  ani->apply_root_motion = false;
}

void Ee::on_enable() {
  if (Ch* ch = _Ch.get()) ch->_corut_key = 0;
  start_routine(ie_Start());
}

void Ee::update() {
  Ch* ch = _Ch.get();
  const Room* room = _Room.get();
  if (!ch || !room) return;
  ch->_speed = static_cast<float>(perk_level(room->_perk_S, 1) + 2);
  ch->_max_item = perk_level(room->_perk_S, 2) + 1;
  ch->_collector = static_cast<float>(perk_level(room->_perk_S, 3));
}

void Ee::fn_Move(eng::Vec3 v) {
  Ch* ch = _Ch.get();
  if (eng::Rigidbody* rig = ch ? ch->_Rig.get() : nullptr) {
    rig->mass = 1;
    rig->is_kinematic = false;
    rig->set_velocity(eng::Vec3::zero());
  }
  _t_stop = 1;
  _v_Delta = v - transform().position();
  _dist = _v_Delta.length();
  const float speed = ch ? ch->_speed : 0;
  // Callers walk only while they are at least 0.4 away; the floor keeps the speed finite.
  if (eng::NavAgent* nav = _Nav.get()) nav->speed = speed + 1 / std::max(_dist, 0.01f);
  transform().translate(transform().right() * (0.5f * eng::time().delta_time));
  if (eng::NavAgent* nav = _Nav.get()) nav->set_destination(v);
  if (ch) ch->_v_Mov = {0, 0, 1};
}

void Ee::fn_Stop() {
  Ch* ch = _Ch.get();
  eng::Rigidbody* rig = ch ? ch->_Rig.get() : nullptr;
  if (rig) rig->mass = 50;
  _t_stop = std::max(_t_stop - eng::time().delta_time * 5, 0.0f);
  if (rig) rig->is_kinematic = true;
  if (eng::NavAgent* nav = _Nav.get()) nav->speed = (ch ? ch->_speed : 0) * _t_stop;
  if (ch) ch->_v_Mov = eng::Vec3::zero();
  if (rig) rig->set_velocity(eng::Vec3::zero());
}

void Ee::fn_Find() {
  const Room* room = _Room.get();
  if (!room || room->_pit_S.empty()) return;
  const int a = eng::random().range(0, static_cast<int>(room->_pit_S.size()));
  Pit* bay = room->_pit_S[a].get();
  if (!bay) return;
  for (const eng::Ref<Item>& wanted : bay->_item_S) {
    if (bay->_car_Mini_Game || !wanted) continue;
    for (const eng::Ref<Key>& shelf : room->_key_Buy_S) {
      if (shelf && part_id(*shelf) == wanted->_id) {
        _key_Trg = shelf;
        _pit_Trg = bay;
      }
    }
  }
}

bool Ee::touches(const Pit& bay) const {
  const eng::CapsuleCollider* body = _Col.get();
  if (!body) return false;
  // The mesh keeps the worker's centre the surface's agent radius off a car, and its cells and
  // outlines add up to about two cells more: standing as near as the mesh lets it is a touch.
  const eng::NavSurface* nav = object().get_component_in_parent<eng::NavSurface>(true);
  const float radius = body->radius;
  const float reach = std::max(radius, nav ? nav->agent_radius + 2 * nav->cell_size : 0.0f);
  const float half = std::max(body->height * 0.5f - radius, 0.0f);
  eng::Vec3 along;
  along[body->axis] = half;
  const eng::Vec3 a = transform().transform_point(body->center - along);
  const eng::Vec3 b = transform().transform_point(body->center + along);
  const auto of_bay = [&bay](const eng::Collider* c) {
    return !c->is_trigger && c->object().get_component_in_parent<Pit>() == &bay;
  };
  for (const eng::Collider* c : eng::overlap_capsule(a, b, reach)) {
    if (of_bay(c)) return true;
  }
  // A car's cut is its box widened by that margin on each side, square at the corners, so by a
  // box's corner the nearest standing place lies up to the margin off along both of its sides.
  for (const eng::Collider* c : eng::overlap_capsule(a, b, reach * std::numbers::sqrt2_v<float>)) {
    const auto* box = dynamic_cast<const eng::BoxCollider*>(c);
    if (box && of_bay(c) && within_margin(*box, transform().position(), reach)) return true;
  }
  return false;
}

eng::Routine Ee::ie_Start() {
  _key_Trg.reset();
  _pit_Trg.reset();
  co_await eng::next_frame();
  while (help_shown()) co_await eng::next_frame();
  if (Ch* ch = _Ch.get(); ch && ch->_Ani) {
    ch->_Ani->cross_fade("Move", 0.1f, 0, eng::random().range(0.0f, 1.0f));
  }
  start_routine(ie_Radar());
}

eng::Routine Ee::ie_Radar() {
  _key_Trg.reset();
  _pit_Trg.reset();
  for (;;) {
    if (_key_Trg && _pit_Trg) {
      start_routine(ie_move_Item());
      co_return;
    }
    fn_Stop();
    fn_Find();
    co_await eng::next_frame();
  }
}

eng::Routine Ee::ie_move_Item() {
  for (;;) {
    Key* shelf = _key_Trg.get();
    Ch* ch = _Ch.get();
    if (!shelf || !_pit_Trg || !ch) {
      start_routine(ie_Radar());
      co_return;
    }
    if (static_cast<int>(ch->_item_S.size()) >= ch->_max_item) {
      start_routine(ie_move_Pit());
      co_return;
    }
    const eng::Vec3 at = shelf->transform().position();
    const float d = eng::Vec3::distance(transform().position(), at);
    // Once it has stopped at the shelf it stays stopped while its character stands there: a
    // step out, when another character loading beside it nudges it past the arrival distance,
    // would cancel the part it is taking, and the two could take turns at that for ever.
    if (d < 0.4f || (_t_stop < 1 && ch->_Key.get() == shelf)) {
      fn_Stop();
    } else if (shelf->_pref_Item && shelf->_ch_Zanyat.get() == ch) {
      const eng::Vec3 p = transform().position();
      transform().set_position(p + (at - p) * std::min(1.0f, eng::time().delta_time * 5));
      fn_Stop();
    } else {
      fn_Move(at);
    }
    co_await eng::next_frame();
  }
}

eng::Routine Ee::ie_move_Pit() {
  for (;;) {
    Pit* bay = _pit_Trg.get();
    Ch* ch = _Ch.get();
    if (!ch) co_return;
    if (!bay || !_key_Trg || ch->_item_S.empty() || bay->_b_car_Move || bay->_car_Mini_Game) {
      ch->fn_Gabr();
      start_routine(ie_Radar());
      co_return;
    }
    if (touches(*bay)) {
      // A touch that began before this bay was the target brings no new contact.
      ch->touch(*bay);
      continue;
    }
    const eng::Vec3 spot = bay->transform().position() - bay->transform().forward() * 1.5f;
    if (eng::Vec3::distance(transform().position(), spot) < 0.4f) {
      fn_Stop();
    } else {
      fn_Move(spot);
    }
    co_await eng::next_frame();
  }
}

}  // namespace ww
