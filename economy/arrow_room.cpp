/*
 * Steers the guide arrow from one routine that lists the unlock stations once, then each frame
 * picks a target, shows or hides child 0 and turns it. With no station left to buy, the routine
 * hides the arrow and ends; fn_Restart starts it again with a fresh list.
 */
#include "economy/arrow_room.h"

#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "player/gg.h"
#include "player/key.h"

namespace ww {

void Arrow_Room::fields(eng::Fields& f) {
  f("_Tx", _Tx)("_key_Trg", _key_Trg)("_key_End", _key_End)("_key_S", _key_S);
}

void Arrow_Room::fn_Restart() {
  Arrow_Room* a = _.get();
  if (!a) return;
  // Stopped first, so that two routines never turn the same arrow.
  a->stop_all_routines();
  a->start_routine(a->ie_A());
}

void Arrow_Room::build_station_list() {
  _key_S.clear();
  PROTO* proto = PROTO::_.get();
  if (!proto) return;
  // Room 0 is skipped. The list keeps room order, so choose_target takes the earliest station
  // still active as the goal.
  for (size_t k = 1; k < proto->_room_S.size(); ++k) {
    const Room* room = proto->_room_S[k].get();
    const eng::Object* area = room ? room->area() : nullptr;
    Key* station = area ? area->get_component_in_children<Key>(true) : nullptr;
    if (station) _key_S.push_back(station);
  }
}

Key* Arrow_Room::choose_target(eng::Vec3 player) {
  _key_Trg.reset();
  _key_End.reset();
  for (const eng::Ref<Key>& k : _key_S) {
    if (k && k->object().active_self()) {
      _key_End = k;
      break;
    }
  }
  Key* goal = _key_End.get();
  if (!goal) return nullptr;
  _key_Trg = goal;
  const eng::Vec3 t = goal->transform().position();
  const float s = (t - player).sqr_length();
  // The slack lets an open station win even when the player is a little nearer to the goal.
  for (const eng::Ref<Key>& k : _key_S) {
    if (!k || k->object().active_self()) continue;
    // These are squared distances: with the player 3 from the goal, s is 9, and an open station
    // less than about 3.3 from it qualifies. The first match in room order wins, not the nearest.
    if ((k->transform().position() - t).sqr_length() < s + 2) {
      _key_Trg = k;
      break;
    }
  }
  return goal;
}

eng::Routine Arrow_Room::ie_A() {
  co_await eng::next_frame();
  co_await eng::next_frame();
  build_station_list();
  eng::Object* shown = object().child(0);
  for (;;) {
    const GG* gg = GG::_.get();
    const eng::Vec3 player = gg ? gg->transform().position() : transform().position();
    const Key* goal = choose_target(player);
    if (!goal) {
      if (shown) shown->set_active(false);
      co_return;
    }
    if (shown) {
      const SCORE* score = SCORE::_.get();
      // The price tested is the goal's, even while the arrow points at an open station on the way.
      shown->set_active(score && score->_many >= goal->_cena);
      // The added forward tilts every heading toward world +z.
      const eng::Vec3 dir = fn_V_Y0(_key_Trg->transform().position()) -
                            fn_V_Y0(transform().position()) + eng::Vec3::forward() * 2.0f;
      shown->transform().set_rotation(eng::Quat::look_rotation(dir, eng::Vec3::up()));
    }
    co_await eng::next_frame();
  }
}

}  // namespace ww
