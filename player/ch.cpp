/*
 * Moves a character's body, looks for a shelf at its feet, buys parts there and hands them over on
 * touching a bay. Each physics step steers the player and searches for a Key in reach; finding one
 * starts a routine that fills a ring while the character stands still, then pays and adds a part
 * to the carried stack. Touching a bay takes matching parts off both the stack and the bay's list.
 * _Key and _corut_key tie the search to the routine.
 */
#include "player/ch.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "bays/mini_game.h"
#include "bays/pit.h"
#include "core/debug.h"
#include "core/proto.h"
#include "core/score.h"
#include "economy/many.h"
#include "fx/sounds.h"
#include "platform/content/mesh.h"
#include "platform/input/input.h"
#include "platform/render/render.h"
#include "platform/scene/found.h"
#include "platform/scene/scene.h"
#include "player/gg.h"
#include "player/item.h"
#include "player/key.h"
#include "workers/ee.h"

namespace ww {

// Adding the position makes a point of the direction, so the inverse transform leaves the local
// sideways part of `move`. At scale 1 a unit move at right angles gives 33, and the rate falls to
// 0 as the body comes to face it.
float turn_rate(const eng::Transform& t, eng::Vec3 move) {
  if (move == eng::Vec3::zero()) return 0;
  const float side = t.inverse_transform_point(t.position() + move).x;
  return 33 * side;
}

void Ch::fields(eng::Fields& f) {
  f("_speed", _speed)("_max_item", _max_item)("_collector", _collector)("_Rig", _Rig)("_Ani", _Ani)(
      "_Ee", _Ee)("_Info", _Info)("_Menu", _Menu)("_v_Mov", _v_Mov)("_v_Rot", _v_Rot)(
      "_q_Rot", _q_Rot)("_item_S", _item_S)("_v_Delta", _v_Delta)("_f_dist", _f_dist)(
      "_Item", _Item)("_Pit", _Pit)("_Garb", _Garb)("_b_Work", _b_Work)("_Many", _Many)(
      "_col_S", _col_S)("_corut_key", _corut_key)("_Key", _Key);
}

bool Ch::is_player() const { return GG::_ && GG::_->_Ch.get() == this; }

void Ch::awake() {
  _Rig = get_component<eng::Rigidbody>();
  _Ee = get_component<Ee>();
  PROTO* proto = PROTO::_.get();
  if (proto && proto->_pref_Info) {
    eng::Object& info = eng::scene().instantiate(*proto->_pref_Info.get(),
                                                 transform().position() + eng::Vec3::up() * 4.0f,
                                                 eng::Quat::identity(), &object());
    info.set_active(false);
    _Info = info.get_component<Info>();
  }
  _q_Rot = transform().rotation();
  if (eng::Rigidbody* rig = _Rig.get()) rig->max_angular_velocity = 9999999;
}

void Ch::on_enable() {
  _Key.reset();
  stop_all_routines();
}

void Ch::update() {
  if (_collector > 0) collect_money(*this);
  if (eng::Animator* a = _Ani.get()) {
    if (a->layer_count() > 1) a->set_layer_weight(1, _item_S.empty() ? 0 : 1);
    a->set_float("Move", _v_Mov.length() * _speed * 0.1f);
  }
  if (debug_keys_enabled() && eng::input().key_down("D")) fn_Sort_Item();
}

namespace {

// The lowest and highest points of the meshes drawn under `o`, along the up axis of the frame
// `f`, from the origin of `o`.
std::pair<float, float> height_span(const eng::Object& o, const eng::Transform& f) {
  const float origin = f.inverse_transform_point(o.transform().position()).y;
  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  for (const eng::MeshRenderer* r : o.get_components_in_children<eng::MeshRenderer>()) {
    const eng::Mesh* m = r->mesh.get();
    if (!m) continue;
    // All eight corners are needed because a turned mesh can have its lowest point at any of them.
    // The bits of i pick the sides: i = 5 is max x, min y, max z.
    for (int i = 0; i < 8; ++i) {
      const eng::Vec3 c{i & 1 ? m->bounds_max.x : m->bounds_min.x,
                        i & 2 ? m->bounds_max.y : m->bounds_min.y,
                        i & 4 ? m->bounds_max.z : m->bounds_min.z};
      const float y = f.inverse_transform_point(r->transform().transform_point(c)).y - origin;
      lo = std::min(lo, y);
      hi = std::max(hi, y);
    }
  }
  return lo <= hi ? std::pair{lo, hi} : std::pair{0.0f, 0.0f};
}

}  // namespace

void Ch::fn_Sort_Item() {
  // Each part takes 0.3 of the column, or its own height when it stands taller, and sits in the
  // middle of its share: parts of the usual size come 0.3 apart from 1.11 up.
  float bottom = 0.96f;
  for (const eng::Ref<Item>& ref : _item_S) {
    Item* it = ref.get();
    if (!it) continue;
    const auto [lo, hi] = height_span(it->object(), transform());
    const float share = std::max(0.3f, hi - lo);
    // Subtracting the middle of the span centres the part wherever its origin lies. With lo = 0
    // and hi = 0.5 the share is 0.5 and y = 0.96 + 0.25 - 0.25 = 0.96, and the next part's share
    // starts at 1.46.
    it->transform().set_local_position({0, bottom + share * 0.5f - (lo + hi) * 0.5f, 0.6f});
    bottom += share;
  }
}

Item* Ch::carry(const eng::Object& part) {
  eng::Object& copy =
      eng::scene().instantiate(part, transform().position(), transform().rotation(), &object());
  Item* item = copy.get_component<Item>();
  _item_S.push_back(item);
  if (eng::Object* c1 = copy.child(1); c1 && c1->child(0)) c1->child(0)->set_active(false);
  // Turned before the sort, which measures the part's height as it now stands.
  if (item) item->turn_for_carrying();
  fn_Sort_Item();
  return item;
}

void Ch::fn_Gabr() {
  for (size_t i = _item_S.size(); i-- > 0;) {
    if (Item* it = _item_S[i].get()) eng::scene().destroy(it->object());
  }
  _item_S.clear();
}

void Ch::show_ring(bool on) {
  if (Info* info = _Info.get()) info->object().set_active(on);
}

eng::Routine Ch::ie_Key() {
  Key* k = _Key.get();
  SCORE* score = SCORE::_.get();
  if (!k || !score || score->_many < k->_cena || _v_Mov != eng::Vec3::zero()) co_return;
  const bool shelf = !k->is_unlock_station();
  // A worker with full hands stops here; the player goes on and swaps out the oldest part further
  // down.
  if (_Ee && shelf && static_cast<int>(_item_S.size()) >= _max_item) co_return;
  // Raised before the first wait and lowered at the end, so find_shelf starts no second routine
  // meanwhile.
  ++_corut_key;
  if (shelf) k->_ch_Zanyat = this;
  if (is_player()) show_ring(true);
  const float rate = shelf ? 3.5f : 1.0f;
  if (Info* info = _Info.get(); info && info->_ren_Icon) {
    if (eng::MaterialRef m = info->_ren_Icon->material()) m->set_texture("_MainTex", k->_Tx);
  }
  float t = 0;
  co_await eng::next_frame();
  bool done = false;
  for (;;) {
    // Read again after each wait, since find_shelf may have cleared or replaced _Key in the
    // meantime.
    k = _Key.get();
    if (!k || _v_Mov != eng::Vec3::zero()) break;
    t += eng::time().delta_time * rate;
    if (Info* info = _Info.get()) info->fn_(this, k, t);
    if (t >= 1) {
      done = true;
      break;
    }
    co_await eng::next_frame();
  }
  // Payment comes only after a full ring, so walking off early costs nothing, and nothing is
  // handed over unless fn_Chek returns true.
  if (done && SCORE::_ && SCORE::_->fn_Chek(-k->_cena)) {
    if (!k->is_unlock_station()) {
      // Makes room by dropping the front, the oldest: [a, b, c] with _max_item 3 becomes [b, c],
      // and carry appends the new part.
      if (static_cast<int>(_item_S.size()) == _max_item && !_item_S.empty()) {
        if (Item* oldest = _item_S.front().get()) eng::scene().destroy(oldest->object());
        _item_S.erase(_item_S.begin());
      }
      if (static_cast<int>(_item_S.size()) < _max_item) {
        carry(*k->_pref_Item.get());
        play_sound(Cue::Pick, transform().position());
      }
    } else if (eng::Object* parent = k->object().parent()) {
      // Flips every child, the station itself among them: what was shown goes and what was hidden
      // appears. The loop runs over a copy of the list.
      for (eng::Object* c : std::vector<eng::Object*>(parent->children()))
        c->set_active(!c->active_self());
      k->_b_use = true;
      play_sound(Cue::Buy);
      if (PROTO* proto = PROTO::_.get()) proto->fn_Save();
    }
  }
  show_ring(false);
  --_corut_key;
}

void Ch::steer() {
  eng::Rigidbody* rig = _Rig.get();
  if (!rig) return;
  const eng::Vec3 v = rig->velocity();
  // The vertical speed is kept, so steering does not interrupt a fall.
  rig->set_velocity({_v_Mov.x * _speed, v.y, _v_Mov.z * _speed});
}

void Ch::fixed_update() {
  _Item.reset();
  _Pit.reset();
  if (eng::Rigidbody* rig = _Rig.get()) {
    if (is_player()) {
      steer();
      rig->set_angular_velocity({0, turn_rate(transform(), _v_Mov), 0});
    } else {
      rig->set_angular_velocity(eng::Vec3::zero());
    }
  }
  find_shelf();
}

void Ch::find_shelf() {
  // Every character asks this every step, mostly of the same floor, walls and shelves.
  static eng::FoundInParent<Key> shelves;
  Key* found = nullptr;
  _col_S.clear();
  for (eng::Collider* c : eng::overlap_sphere(transform().position(), shelf_reach)) {
    _col_S.push_back(c);
    if (!found) found = shelves.of(c->object());
  }
  Key* current = _Key.get();
  if (!found) {
    if (current && current->_ch_Zanyat.get() == this) current->_ch_Zanyat.reset();
    _Key.reset();
    return;
  }
  if (current && current != found) current->_ch_Zanyat.reset();
  _Key = found;
  // A try that fails the routine's opening checks leaves the count at 0, so it is repeated each
  // step until the character stands still with enough money.
  if (_corut_key == 0) start_routine(ie_Key());
}

// A bump must not stop the run: the requested velocity goes back on at once.
void Ch::on_collision_enter(const eng::Collision& c) {
  steer();
  Pit* bay = c.object().get_component_in_parent<Pit>();
  _Pit = bay;
  if (bay) touch(*bay);
}

void Ch::touch(Pit& bay) {
  if (bay._b_car_Move) return;
  if (!_Ee && bay._car_Mini_Game) start_mini_game(bay);
  // A worker delivers only at the bay it fetched for.
  const Ee* ee = _Ee.get();
  _b_Work = !ee || ee->_pit_Trg.get() == &bay;
  // A bay in its mini game takes no parts, whatever was decided above.
  if (bay._car_Mini_Game) {
    _b_Work = false;
    return;
  }
  if (_b_Work) deliver(bay);
}

void Ch::deliver(Pit& bay) {
  const size_t carried_before = _item_S.size();
  // Both loops run backwards so an erase does not shift entries still to visit. Each match uses up
  // one on both sides: carrying [A, B, A] to a bay that wants one A hands over the last and leaves
  // [A, B].
  for (size_t i = _item_S.size(); i-- > 0;) {
    Item* carried = _item_S[i].get();
    if (!carried) continue;
    for (size_t j = bay._item_S.size(); j-- > 0;) {
      Item* wanted = bay._item_S[j].get();
      if (!wanted || wanted->_id != carried->_id) continue;
      bay._fx_id_S.push_back(wanted->_id);
      eng::scene().destroy(wanted->object());
      bay._item_S.erase(bay._item_S.begin() + static_cast<std::ptrdiff_t>(j));
      eng::scene().destroy(carried->object());
      _item_S.erase(_item_S.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  // Compared before a worker's leftovers are dropped, so the sound plays only for a handover.
  if (_item_S.size() < carried_before) play_sound(Cue::Hand, transform().position());
  if (_Ee) fn_Gabr();
  fn_Sort_Item();
}

}  // namespace ww
