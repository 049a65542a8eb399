/*
 * Moves money from pickups and from rooms out of view into the balance. fn_ sets a pickup up and
 * lists it in its room, ie_Start throws it and pops it in, and once _b_magnit is set collect_money
 * can pull it in, book it and destroy it. PROTO's two endless routines merge surplus pickups in
 * active rooms and pay inactive rooms' income straight into the balance, while room_payout starts
 * the payout routines of a room's bays.
 */
#include "economy/many.h"

#include <algorithm>

#include "bays/pit.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "fx/sounds.h"
#include "platform/scene/scene.h"
#include "player/ch.h"

namespace ww {

void Many::fields(eng::Fields& f) {
  f("_Rig", _Rig)("_Col", _Col)("_b_magnit", _b_magnit)("_v_pos", _v_pos)("_plus", _plus)(
      "_parent", _parent)("_Room", _Room);
}

void Many::awake() {
  _Rig = get_component<eng::Rigidbody>();
  _Col = object().get_component_in_children<eng::Collider>(true);
}

void Many::start() { start_routine(ie_Start()); }

void Many::on_disable() {
  // Set here because hiding can cut ie_Start short before its last line, which otherwise sets it.
  _b_magnit = true;
  // Still popping in means ie_Start was cut within its first loop; on_enable then finishes that
  // work with the full size and the collider.
  if (popping_in_) pop_in_cut_ = true;
}

void Many::on_enable() {
  if (!pop_in_cut_) return;
  pop_in_cut_ = popping_in_ = false;
  const PROTO* proto = PROTO::_.get();
  transform().set_local_scale(eng::Vec3::one() * (proto ? proto->_cur_Acc.evaluate(1) : 1.0f));
  if (eng::Collider* col = object().get_component_in_children<eng::Collider>(true))
    col->set_enabled(true);
}

// Must run before ie_Start, which reads _v_pos and _parent for the throw. Joining the room's list
// is what lets merge_pickups count this pickup.
Many* Many::fn_(eng::Vec3 _IN_v_pos, float _IN_plus, eng::Object* _IN_parent, Room* _IN_room,
                bool _b_Gold) {
  _v_pos = _IN_v_pos;
  _plus = _IN_plus;
  _parent = _IN_parent;
  _Room = _IN_room;
  if (_IN_room) _IN_room->_many_S.push_back(this);
  if (!_b_Gold) {
    if (eng::Object* notes = object().child(0))
      notes->transform().set_local_scale({0.6f, 0.3f, _plus * 0.05f});
  }
  return this;
}

eng::Routine Many::ie_Start() {
  // At most 1 long, so moving away from _v_pos adds little to the fixed 4 against the parent's
  // forward and 3 upward. Without a parent only the upward part is added.
  const eng::Vec3 c = eng::Vec3::clamp_length(_v_pos - transform().position(), 1);
  if (eng::Rigidbody* rig = _Rig.get()) {
    const eng::Vec3 fwd = _parent ? _parent->transform().forward() : eng::Vec3::zero();
    rig->set_velocity(-c - fwd * 4.0f + eng::Vec3::up() * 3.0f);
    rig->set_angular_velocity(c * -5.0f);
  }
  popping_in_ = true;
  float t = 0;
  do {
    // Twice real time, so the pop-in takes about half a second. t can pass 1 on the last step,
    // which is why the fallback is capped.
    t += 2 * eng::time().delta_time;
    const PROTO* proto = PROTO::_.get();
    const float s = proto ? proto->_cur_Acc.evaluate(t) : std::min(t, 1.0f);
    transform().set_local_scale(eng::Vec3::one() * s);
    co_await eng::next_frame();
  } while (t < 1);
  popping_in_ = false;
  if (eng::Collider* col = object().get_component_in_children<eng::Collider>(true))
    col->set_enabled(true);
  t = 0;
  do {
    t += eng::time().delta_time;
    co_await eng::next_frame();
  } while (t < 1);
  _b_magnit = true;
}

void collect_money(Ch& ch) {
  if (ch._collector <= 0) return;
  const eng::Vec3 at = ch.transform().position();
  ch._col_S.clear();
  for (eng::Collider* c : eng::overlap_sphere(at, ch._collector * 3)) ch._col_S.push_back(c);
  for (const eng::Ref<eng::Collider>& ref : ch._col_S) {
    eng::Collider* c = ref.get();
    Many* m = c ? c->object().get_component_in_parent<Many>() : nullptr;
    if (!m || !m->_b_magnit) continue;
    ch._Many = m;
    ch._v_Delta = at - m->transform().position() + eng::Vec3::up();
    if (eng::Rigidbody* rig = m->_Rig.get()) rig->set_velocity(ch._v_Delta.normalized() * 7.0f);
    // The length is squared and measured to a point 1 above the character's position, so booking
    // happens within about 0.81 of that point.
    if (ch._v_Delta.sqr_length() >= 0.66f) continue;
    if (SCORE* score = SCORE::_.get()) score->fn_Chek(m->_plus);
    play_sound(Cue::Coin, at);
    // Destruction waits for the end of the frame: a second collider or character must not
    // book the same pickup again.
    m->_b_magnit = false;
    // Taken off the list at once, or merge_pickups could still fold another pickup's value into
    // one that is about to go.
    if (Room* room = m->_Room.get()) {
      std::erase_if(room->_many_S, [m](const eng::Ref<Many>& r) { return r.get() == m; });
    }
    eng::scene().destroy(m->object());
  }
}

void merge_pickups(Room& room) {
  std::vector<eng::Ref<Many>>& list = room._many_S;
  const float cap = 3.0f * static_cast<float>(room._many_plus);
  // Each pass erases one entry, so the loop ends. More than 33 entries also guarantee that two
  // different indices can be drawn.
  while (list.size() > kMaxPickups) {
    const int n = static_cast<int>(list.size());
    int a = 0, b = 0;
    do {
      a = eng::random().range(0, n);
      b = eng::random().range(0, n);
    } while (a == b);
    Many* keep = list[a].get();
    Many* gone = list[b].get();
    // Value above the cap is dropped: with _many_plus at 5 the cap is 15, so merging 9 and 9
    // leaves 15.
    if (keep && gone) keep->_plus = std::min(keep->_plus + gone->_plus, cap);
    if (gone) eng::scene().destroy(gone->object());
    list.erase(list.begin() + b);
  }
}

// With perk 0 at 2, perk 1 at 1 and _many_plus at 5, a is 1.5 and the income is 1.5 * 2 * 1.5 * 2
// * 5 * 3 = 135. Without workers it is 0.
float room_income(const Room& room) {
  const int k0 = perk_level(room._perk_S, 0);
  const int k1 = perk_level(room._perk_S, 1);
  const float a = static_cast<float>(k1) + 0.5f;
  return a * static_cast<float>(k0) * a * static_cast<float>(k1 + 1) *
         static_cast<float>(room._many_plus) * 3.0f;
}

void room_payout(Room& room) {
  const int k0 = perk_level(room._perk_S, 0);
  if (k0 <= 0) return;
  Pit* host = room._pit_S.empty() ? nullptr : room._pit_S[0].get();
  if (!host) {
    eng::log_warn("room '", room.object().path(), "' has workers but no bay to pay out from");
    return;
  }
  // Perk 1 at 2, three entries in _key_Buy_S and perk 2 at 1 give 2 + 6 + 1 = 9.
  const int count = perk_level(room._perk_S, 1) + 2 * static_cast<int>(room._key_Buy_S.size()) +
                    perk_level(room._perk_S, 2);
  for (int i = 0; i < k0; ++i) {
    const int n = static_cast<int>(room._pit_S.size());
    // Each worker draws a bay independently, so one bay may pay several times and another not at
    // all. The first bay hosts every routine, whichever bay was drawn.
    if (Pit* bay = room._pit_S[eng::random().range(0, n)].get())
      host->start_routine(bay->ie_Many(count));
  }
}

eng::Routine PROTO::ie_Many() {
  for (;;) {
    for (const eng::Ref<Room>& r : _room_S) {
      if (Room* room = r.get(); room && room->object().active_in_scene()) merge_pickups(*room);
    }
    co_await eng::next_frame();
  }
}

eng::Routine PROTO::ie_Dohod() {
  float t = 0;
  for (;;) {
    t += eng::time().delta_time;
    co_await eng::next_frame();
    if (t < kIncomePeriod) continue;
    SCORE* score = SCORE::_.get();
    for (const eng::Ref<Room>& r : _room_S) {
      Room* room = r.get();
      if (room && score && !room->object().active_in_scene()) score->fn_Chek(room_income(*room));
    }
    // Starts from 0 and drops the overshoot, so a period can run up to a frame over 15 s, and one
    // very long frame still pays once.
    t = 0;
  }
}

}  // namespace ww
