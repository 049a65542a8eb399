#include "autopilot/autopilot.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "bays/mini_game.h"
#include "bays/pit.h"
#include "core/game.h"
#include "core/level.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "economy/buy.h"
#include "economy/many.h"
#include "economy/menu.h"
#include "platform/input/input.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/scene/found.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/ui/ui.h"
#include "player/ch.h"
#include "player/gg.h"
#include "player/item.h"
#include "player/key.h"

namespace ww {
namespace {

constexpr float kFullDrag = 0.1f;        // screen widths of drag that give full speed
constexpr float kBlockedSeconds = 0.8f;  // without progress: try the other way round
constexpr float kStuckSeconds = 3;       // without progress: give the target up
constexpr float kForgetSeconds = 12;     // how long a given-up target stays out of the plans
constexpr float kProgress = 0.25f;       // getting this much nearer counts as progress
constexpr float kPickupReach = 14;
constexpr float kClickPause = 0.4f;
constexpr float kPerkPause = 60;
constexpr float kBodyRadius = 0.35f;
// A way on the navigation mesh is looked up again this often, or when its end moves this far.
constexpr float kPathSeconds = 0.5f;
constexpr float kPathMoved = 0.5f;
// A corner of the way this near counts as passed.
constexpr float kCornerReach = 0.4f;
// A way that ends further than this from its goal does not reach it (a car stands on a hole
// it cuts in the mesh, so its middle is further).
constexpr float kGoalReach = 3;
constexpr float kCarReach = 4.5f;
// Steered this long without leaving a circle this wide, the player is stuck: a fault to report.
constexpr float kStillSeconds = 5;
constexpr float kStillReach = 1.5f;
constexpr float kStillSample = 0.25f;
constexpr size_t kStillSamples = static_cast<size_t>(kStillSeconds / kStillSample) + 1;
// What a purchase must leave for parts, so that paid shelves never strand the player.
constexpr float kReserve = 50;
// How near a removal zone must be for the player to step aside and clear it.
constexpr float kPassBy = 4;

eng::Vec3 flat(eng::Vec3 v) { return {v.x, 0, v.z}; }

int part_id(const Key& shelf) {
  const Item* item = shelf._pref_Item ? shelf._pref_Item.get()->get_component<Item>() : nullptr;
  return item ? item->_id : -1;
}

// Where a character stands to use a shelf or station: its trigger pad.
eng::Vec3 stand_point(const Key& k) {
  for (eng::Collider* c : k.object().get_components_in_children<eng::Collider>()) {
    if (c->is_trigger) return c->transform().position();
  }
  return k.transform().position();
}

std::vector<Room*> live_rooms() {
  std::vector<Room*> rooms;
  if (PROTO* proto = PROTO::_.get()) {
    for (const eng::Ref<Room>& r : proto->_room_S) {
      if (r && r->object().active_in_scene()) rooms.push_back(r.get());
    }
  }
  return rooms;
}

// A bay whose car has arrived, waits for parts and takes deliveries.
bool wants_parts(const Pit& bay) {
  const Car* car = bay._Car.get();
  return bay.object().active_in_scene() && car && !bay._b_car_Move && !bay._car_Mini_Game &&
         !bay._item_S.empty() && car->transform().local_position().z < 0.5f;
}

std::vector<int> ids(const std::vector<eng::Ref<Item>>& items) {
  std::vector<int> out;
  for (const eng::Ref<Item>& i : items) {
    if (i) out.push_back(i->_id);
  }
  return out;
}

// `wanted` without what `carried` covers, one for one.
std::vector<int> missing_parts(const std::vector<int>& wanted, std::vector<int> carried) {
  std::vector<int> missing;
  for (int id : wanted) {
    auto it = std::find(carried.begin(), carried.end(), id);
    if (it != carried.end()) {
      carried.erase(it);
    } else {
      missing.push_back(id);
    }
  }
  return missing;
}

eng::Button* first_button(eng::Object* screen) {
  if (!screen || !screen->active_in_scene()) return nullptr;
  for (eng::Button* b : screen->get_components_in_children<eng::Button>()) {
    if (b->interactable) return b;
  }
  return nullptr;
}

// The gate whose room is open, if any. Its room's area may be streamed off while the player is
// far from it.
Tele* open_gate(eng::FoundInChildren<Tele>& gates) {
  const LEVEL* level = LEVEL::_.get();
  if (!level) return nullptr;
  for (Tele* gate : gates.under(level->object(), true)) {
    const Room* room = gate->object().get_component_in_parent<Room>(true);
    if (!room || room->object().active_self()) return gate;
  }
  return nullptr;
}

class Autopilot final : public eng::Service {
 public:
  void end_frame() override;

 private:
  enum class Aim { Gate, Station, Zone, Perks, Pickup, Shelf, Bay };

  bool close_screens();
  bool use_perk_panel();
  bool enter_gate();
  bool visit_perk_station(const Ch& ch);
  bool buy_station(Ch& ch);
  // Stands on the nearest purchase zone the balance covers until the fill buys it: a worker
  // to hire, or crates to clear when the player passes them.
  bool buy_zone(Ch& ch);
  bool collect_pickup(const Ch& ch);
  // While a mini game runs: swipes the way its hint's arrow points, stroke after stroke.
  bool play_mini_game();
  // Walks into a mini-game car that can still be reached before its countdown ends.
  bool visit_mini_game_car(const Ch& ch);
  void work(Ch& ch);

  Key* affordable_station(eng::Vec3 from);
  Pit* choose_bay(eng::Vec3 from, const std::vector<int>& carried) const;
  Key* shelf_for(const Room& room, int id, eng::Vec3 from) const;

  // Walks towards `point` along the navigation mesh, round what stands in the way; `goal` is
  // what the walk is for. `state` is what else counts as progress (a stack, a balance).
  void walk(Aim aim, eng::Component& goal, eng::Vec3 point, float arrive, int state);
  // Where to head for now on the way from `from` to `point`: the next corner of the way, or
  // the point itself on the last stretch (a car carves the mesh, but is walked into). None
  // when the way ends further than `reach` from the point: it lies off the floor, outside the
  // walls, or fell out of the level.
  std::optional<eng::Vec3> next_waypoint(eng::Vec3 from, eng::Vec3 point, float reach);
  eng::Vec3 clear_way(eng::Vec3 from, eng::Vec3 dir, float dist, const Pit* into) const;
  bool blocked(eng::Vec3 from, eng::Vec3 dir, float len, const Pit* into) const;
  // Notes progress on the target: when blocked it tries the other way round, when stuck it
  // gives the target up for a while.
  void track(Aim aim, eng::Component& goal, float dist, int state);

  void drag(eng::Vec2 offset);
  void release();
  void click(eng::Vec2 at);
  eng::Vec2 drag_origin() const;

  bool forgotten(const eng::Component* c) const;
  void forget(eng::Component* c);
  // Reports, once per spot, a player who does not move while the stick is held over.
  void watch_motion(const Ch& ch);

  double now_ = 0;
  double busy_until_ = 0;
  double perk_next_ = 0;

  bool touching_ = false;
  int swipe_step_ = 0;  // 0 no finger, 1 down, 2 moved
  eng::Vec2 swipe_at_;
  eng::Vec2 origin_;
  eng::Vec2 last_touch_;

  Aim aim_ = Aim::Bay;
  eng::Ref<eng::Component> goal_;
  eng::Ref<Pit> bay_;
  float best_dist_ = 0;
  int state_ = 0;
  double last_progress_ = 0;
  int side_ = 1;
  double side_since_ = 0;

  std::vector<std::pair<eng::Ref<eng::Component>, double>> forgotten_;

  // The searches it makes every frame, over rooms that seldom change.
  eng::FoundInChildren<Key> stations_;
  eng::FoundInChildren<Buy> zones_;
  eng::FoundInChildren<Tele> gates_;

  eng::Ref<LEVEL> level_;
  bool level_seen_ = false;
  bool level_was_done_ = false;

  std::vector<eng::Vec3> path_;
  eng::Vec3 path_end_;
  double path_time_ = -1;

  double steered_clock_ = 0;  // seconds spent steering
  double next_sample_ = 0;
  std::deque<eng::Vec3> steered_at_;  // where the player stood, a sample apart while steered
  bool still_reported_ = false;
};

void Autopilot::end_frame() {
  now_ += eng::time().unscaled_delta_time;
  if (now_ < busy_until_) return;
  forgotten_.erase(std::remove_if(forgotten_.begin(), forgotten_.end(),
                                  [&](const auto& f) { return !f.first || f.second < now_; }),
                   forgotten_.end());
  if (close_screens() || use_perk_panel()) return;
  GG* gg = GG::_.get();
  Ch* ch = gg ? gg->_Ch.get() : nullptr;
  if (!ch || !ch->object().active_in_scene()) {
    release();
    return;
  }
  if (play_mini_game() || visit_mini_game_car(*ch)) return;
  watch_motion(*ch);
  if (visit_perk_station(*ch) || buy_zone(*ch) || buy_station(*ch) || enter_gate() ||
      collect_pickup(*ch)) {
    return;
  }
  work(*ch);
}

void Autopilot::watch_motion(const Ch& ch) {
  // Only the time spent steering counts: standing at a shelf or a station is meant. A player
  // stuck in place may still jitter to and fro, so what counts is staying near one spot.
  const float reach = kFullDrag * static_cast<float>(eng::screen_width());
  if (!touching_ || (last_touch_ - origin_).length() < 0.3f * reach) return;
  steered_clock_ += eng::time().unscaled_delta_time;
  const eng::Vec3 pos = ch.transform().position();
  if (steered_clock_ >= next_sample_) {
    next_sample_ = steered_clock_ + kStillSample;
    steered_at_.push_back(flat(pos));
    if (steered_at_.size() > kStillSamples) steered_at_.pop_front();
  }
  eng::Vec3 centre;
  for (eng::Vec3 p : steered_at_) centre += p / static_cast<float>(steered_at_.size());
  const bool still = steered_at_.size() == kStillSamples &&
                     std::all_of(steered_at_.begin(), steered_at_.end(), [&](eng::Vec3 p) {
                       return eng::Vec3::distance(p, centre) < kStillReach;
                     });
  if (!still) {
    still_reported_ = false;
    return;
  }
  if (still_reported_) return;
  still_reported_ = true;
  std::string near;
  for (const eng::Collider* c : eng::overlap_sphere(pos + eng::Vec3::up() * 0.5f, 0.6f)) {
    if (&c->object() != &ch.object()) near += " '" + c->object().path() + "'";
  }
  const eng::Vec2 d = last_touch_ - origin_;
  eng::log_error("autopilot: at ", eng::time().time, " s the player has stood within ", kStillReach,
                 " units of (", pos.x, ", ", pos.y, ", ", pos.z, ") through ", kStillSeconds,
                 " s of steering towards (", d.x / reach, ", 0, ", d.y / reach, "), with _v_Mov (",
                 ch._v_Mov.x, ", ", ch._v_Mov.y, ", ", ch._v_Mov.z,
                 "); colliders within reach:", near.empty() ? " none" : near);
}

bool Autopilot::close_screens() {
  GAME* game = GAME::_.get();
  if (!game) return false;
  for (eng::Object* screen : {game->_ui_Help.get(), game->_ui_Los.get(), game->_ui_Vin.get()}) {
    if (!screen || !screen->active_in_scene()) continue;
    if (eng::Button* b = first_button(screen)) click(b->centre());
    return true;
  }
  return false;
}

bool Autopilot::use_perk_panel() {
  PROTO* proto = PROTO::_.get();
  eng::Object* panel = proto ? proto->_ui_Perk.get() : nullptr;
  if (!panel || !panel->active_in_scene()) return false;
  const Room* room = GG::_ ? GG::_->_Room.get() : nullptr;
  const float balance = SCORE::_ ? SCORE::_->_many : 0;
  for (size_t i = 0; room && i < proto->_but_Perk_S.size() && i < room->_perk_S.size(); ++i) {
    const eng::Button* b = proto->_but_Perk_S[i].get();
    const Perk& perk = room->_perk_S[i];
    if (b && b->object().active_in_scene() && b->interactable && !perk.at_top() &&
        perk._cena[perk._kol] + kReserve <= balance) {
      click(b->centre());
      return true;
    }
  }
  // Nothing more to buy: the panel's own close control.
  perk_next_ = now_ + kPerkPause;
  for (eng::Button* b : panel->get_components_in_children<eng::Button>()) {
    const bool perk = std::any_of(proto->_but_Perk_S.begin(), proto->_but_Perk_S.end(),
                                  [&](const eng::Ref<eng::Button>& p) { return p.get() == b; });
    if (!perk && b->interactable) {
      click(b->centre());
      break;
    }
  }
  return true;
}

// A level is done once its gate's room is open and nothing there is affordable: on to the next
// workshop. A level that was already done when the player came through a gate (one played
// before) is played on, so that two done levels do not send the player to and fro.
bool Autopilot::enter_gate() {
  LEVEL* level = LEVEL::_.get();
  if (level != level_.get()) {
    // Came through a gate (a level was played before this one in the run).
    const bool came = level_seen_;
    level_ = level;
    level_seen_ = true;
    level_was_done_ = came && open_gate(gates_) != nullptr;
  }
  Tele* gate = level_was_done_ ? nullptr : open_gate(gates_);
  if (!gate || forgotten(gate)) return false;
  walk(Aim::Gate, *gate, gate->transform().position(), 0, 0);
  return true;
}

bool Autopilot::visit_perk_station(const Ch& ch) {
  if (now_ < perk_next_) return false;
  // The sign shows while the room has an upgrade the balance covers.
  Menu* nearest = nullptr;
  float best = std::numeric_limits<float>::infinity();
  for (Room* room : live_rooms()) {
    Menu* m = room->_Menu.get();
    if (!m || !m->object().active_in_scene() || !m->_b_buy || forgotten(m)) continue;
    const float d = eng::Vec3::distance(m->transform().position(), ch.transform().position());
    if (d < best) {
      best = d;
      nearest = m;
    }
  }
  if (!nearest) return false;
  // Walking into the station's volume opens the panel.
  walk(Aim::Perks, *nearest, nearest->transform().position(), 0, 0);
  return true;
}

Key* Autopilot::affordable_station(eng::Vec3 from) {
  const float balance = SCORE::_ ? SCORE::_->_many : 0;
  Key* best = nullptr;
  float best_d = std::numeric_limits<float>::infinity();
  PROTO* proto = PROTO::_.get();
  if (!proto) return nullptr;
  // A closed room's own station sits in its shown area, outside the room.
  for (const eng::Ref<Room>& room : proto->_room_S) {
    eng::Object* area = room ? room->area() : nullptr;
    if (!area || !area->active_in_scene()) continue;
    for (Key* k : stations_.under(*area)) {
      if (!k->is_unlock_station() || k->_b_use || k->_cena + kReserve > balance || forgotten(k)) {
        continue;
      }
      const float d = eng::Vec3::distance(flat(stand_point(*k)), from);
      if (d < best_d) {
        best_d = d;
        best = k;
      }
    }
  }
  return best;
}

bool Autopilot::buy_station(Ch& ch) {
  const eng::Vec3 pos = flat(ch.transform().position());
  Key* station = affordable_station(pos);
  if (!station) return false;
  const int balance = static_cast<int>(SCORE::_ ? SCORE::_->_many : 0);
  if (ch._Key.get() == station) {
    track(Aim::Station, *station, 0, balance);
    release();
  } else {
    walk(Aim::Station, *station, stand_point(*station), 0, balance);
  }
  return true;
}

bool Autopilot::buy_zone(Ch& ch) {
  const eng::Vec3 pos = flat(ch.transform().position());
  const float balance = SCORE::_ ? SCORE::_->_many : 0;
  PROTO* proto = PROTO::_.get();
  Buy* best = nullptr;
  float best_d = std::numeric_limits<float>::infinity();
  for (const eng::Ref<Room>& room : proto ? proto->_room_S : std::vector<eng::Ref<Room>>{}) {
    eng::Object* area = room ? room->area() : nullptr;
    if (!area || !area->active_in_scene()) continue;
    for (Buy* zone : zones_.under(*area)) {
      // Money for parts stays: a hire must leave the reserve, a removal takes nothing.
      const float keep = zone->is_worker_zone() ? kReserve : 0;
      if (zone->_Cena + keep > balance || forgotten(zone)) continue;
      const float d = eng::Vec3::distance(flat(zone->transform().position()), pos);
      // Crates are cleared on the way past, not fetched.
      if (!zone->is_worker_zone() && d > kPassBy) continue;
      if (d < best_d) {
        best_d = d;
        best = zone;
      }
    }
  }
  if (!best) return false;
  const Room* room = best->_Room.get();
  // After a hire the pad, and the volume under it, hides for the zone's cool-down: the pad's
  // return is progress too, or the wait and the next fill outlast the patience for a target.
  const eng::Object* pad = best->object().child(0);
  const int cooling = pad && !pad->active_self() ? 1 : 0;
  const int state = (room && !room->_perk_S.empty() ? room->_perk_S[0]._kol : 0) * 2 + cooling;
  walk(Aim::Zone, *best, best->transform().position(), 0.3f, state);
  return true;
}

bool Autopilot::collect_pickup(const Ch& ch) {
  const eng::Vec3 pos = flat(ch.transform().position());
  const float magnet = 3 * ch._collector;
  Many* best = nullptr;
  float best_d = kPickupReach;
  for (Room* room : live_rooms()) {
    for (const eng::Ref<Many>& m : room->_many_S) {
      if (!m || !m->_b_magnit || !m->object().active_in_scene() || forgotten(m.get())) continue;
      const float d = eng::Vec3::distance(flat(m->transform().position()), pos);
      if (d > magnet * 0.8f && d < best_d) {
        best_d = d;
        best = m.get();
      }
    }
  }
  if (!best) return false;
  walk(Aim::Pickup, *best, best->transform().position(), magnet * 0.5f, 0);
  return true;
}

bool Autopilot::play_mini_game() {
  PROTO* proto = PROTO::_.get();
  const Mini_Game* game = nullptr;
  for (eng::Object* o : proto ? proto->object().children() : std::vector<eng::Object*>{}) {
    if ((game = o->get_component<Mini_Game>())) break;
  }
  if (!game) {
    // A stroke the game's end cut short lifts its finger.
    if (swipe_step_ != 0) eng::input().feed({eng::InputEvent::Kind::TouchUp, 0, swipe_at_, {}});
    swipe_step_ = 0;
    return false;
  }
  // The steering finger lifts first; tracking starts afresh when the game is over.
  release();
  goal_ = nullptr;
  eng::Input& in = eng::input();
  if (swipe_step_ == 1) {
    const eng::Object* hint = game->object().child(1);
    const eng::Object* arrow = hint ? hint->child(0) : nullptr;
    const bool down = arrow && std::abs(arrow->transform().local_euler_angles().z - 180) < 90;
    const float reach = 0.08f * static_cast<float>(eng::screen_width());
    swipe_at_ = swipe_at_ + eng::Vec2{0, down ? -reach : reach};
    in.feed({eng::InputEvent::Kind::TouchMove, 0, swipe_at_, {}});
    swipe_step_ = 2;
  } else if (swipe_step_ == 2) {
    in.feed({eng::InputEvent::Kind::TouchUp, 0, swipe_at_, {}});
    swipe_step_ = 0;
  } else if (const eng::Object* hint = game->object().child(1); hint && hint->active_in_scene()) {
    swipe_at_ = {static_cast<float>(eng::screen_width()) * 0.5f,
                 static_cast<float>(eng::screen_height()) * 0.4f};
    in.feed({eng::InputEvent::Kind::TouchDown, 0, swipe_at_, {}});
    swipe_step_ = 1;
  }
  return true;
}

bool Autopilot::visit_mini_game_car(const Ch& ch) {
  const eng::Vec3 pos = flat(ch.transform().position());
  Pit* best = nullptr;
  float best_d = std::numeric_limits<float>::infinity();
  for (Room* room : live_rooms()) {
    for (const eng::Ref<Pit>& b : room->_pit_S) {
      const Car* car = b ? b->_Car.get() : nullptr;
      if (!car || !b->_car_Mini_Game || b->_b_car_Move || forgotten(b.get()) ||
          !b->object().active_in_scene() || car->transform().local_position().z > 0.5f) {
        continue;
      }
      const float d = eng::Vec3::distance(flat(car->transform().position()), pos);
      // A second to spare for the way round what stands between.
      if (d / std::max(ch._speed, 0.1f) + 1 < b->_car_Time && d < best_d) {
        best = b.get();
        best_d = d;
      }
    }
  }
  if (!best) return false;
  walk(Aim::Bay, *best, best->_Car->transform().position(), 0, 0);
  return true;
}

Pit* Autopilot::choose_bay(eng::Vec3 from, const std::vector<int>& carried) const {
  Pit* best = nullptr;
  size_t best_matches = 0;
  float best_d = std::numeric_limits<float>::infinity();
  for (Room* room : live_rooms()) {
    for (const eng::Ref<Pit>& b : room->_pit_S) {
      if (!b || !wants_parts(*b) || forgotten(b.get())) continue;
      const std::vector<int> wanted = ids(b->_item_S);
      const size_t matches = wanted.size() - missing_parts(wanted, carried).size();
      const float d = eng::Vec3::distance(flat(b->transform().position()), from);
      if (!best || matches > best_matches || (matches == best_matches && d < best_d)) {
        best = b.get();
        best_matches = matches;
        best_d = d;
      }
    }
  }
  return best;
}

Key* Autopilot::shelf_for(const Room& room, int id, eng::Vec3 from) const {
  Key* best = nullptr;
  float best_d = std::numeric_limits<float>::infinity();
  for (const eng::Ref<Key>& k : room._key_Buy_S) {
    if (!k || !k->object().active_in_scene() || part_id(*k) != id || forgotten(k.get())) continue;
    const float d = eng::Vec3::distance(flat(stand_point(*k)), from);
    if (d < best_d) {
      best_d = d;
      best = k.get();
    }
  }
  return best;
}

void Autopilot::work(Ch& ch) {
  const eng::Vec3 pos = flat(ch.transform().position());
  const std::vector<int> carried = ids(ch._item_S);
  Pit* bay = bay_.get();
  if (!bay || !wants_parts(*bay) || forgotten(bay)) bay = choose_bay(pos, carried);
  bay_ = bay;
  Room* room = bay ? bay->_Room.get() : nullptr;
  if (!bay || !room) {
    release();
    return;
  }
  const std::vector<int> wanted = ids(bay->_item_S);
  const std::vector<int> missing = missing_parts(wanted, carried);
  const bool full = static_cast<int>(carried.size()) >= ch._max_item;
  const bool matches = missing.size() < wanted.size();
  const int state = static_cast<int>(carried.size() * 100 + wanted.size());

  // With room left in the arms, the parts of the other waiting cars come along too.
  std::vector<int> wish = missing;
  if (missing.empty() && !full) {
    std::vector<int> spare = missing_parts(carried, wanted);
    for (const eng::Ref<Pit>& b : room->_pit_S) {
      if (!b || b.get() == bay || !wants_parts(*b) || forgotten(b.get())) continue;
      const std::vector<int> other = ids(b->_item_S);
      for (int id : missing_parts(other, spare)) wish.push_back(id);
      spare = missing_parts(spare, other);
    }
  }

  if (!matches || (!wish.empty() && !full)) {
    // Stay at the shelf under the feet while it gives a part still wished for.
    Key* shelf = ch._Key.get();
    if (!shelf || shelf->is_unlock_station() ||
        std::find(wish.begin(), wish.end(), part_id(*shelf)) == wish.end()) {
      shelf = nullptr;
      for (int id : wish) {
        if ((shelf = shelf_for(*room, id, pos))) break;
      }
    }
    if (shelf && ch._Key.get() == shelf) {
      track(Aim::Shelf, *shelf, 0, state);
      release();
      return;
    }
    if (shelf) {
      walk(Aim::Shelf, *shelf, stand_point(*shelf), 0, state);
      return;
    }
    if (!matches || !missing.empty()) {
      forget(bay);
      bay_ = nullptr;
      release();
      return;
    }
  }
  // Into the car: the bump hands the parts over.
  walk(Aim::Bay, *bay, bay->_Car->transform().position(), 0, state);
}

void Autopilot::track(Aim aim, eng::Component& goal, float dist, int state) {
  if (goal_.get() != &goal || aim_ != aim) {
    aim_ = aim;
    goal_ = &goal;
    best_dist_ = dist;
    state_ = state;
    last_progress_ = now_;
    return;
  }
  if (dist < best_dist_ - kProgress || state != state_) {
    best_dist_ = std::min(best_dist_, dist);
    state_ = state;
    last_progress_ = now_;
  }
  if (now_ - last_progress_ > kStuckSeconds) {
    forget(&goal);
    if (bay_.get() == &goal) bay_ = nullptr;
    goal_ = nullptr;
  } else if (now_ - last_progress_ > kBlockedSeconds && now_ - side_since_ > kBlockedSeconds) {
    side_ = -side_;
    side_since_ = now_;
  }
}

void Autopilot::walk(Aim aim, eng::Component& goal, eng::Vec3 point, float arrive, int state) {
  GG* gg = GG::_.get();
  const eng::Vec3 pos = flat(gg->transform().position());
  const eng::Vec3 to = flat(point) - pos;
  const float dist = to.length();
  track(aim, goal, dist, state);
  if (dist <= std::max(arrive, 0.05f)) {
    release();
    return;
  }
  const std::optional<eng::Vec3> waypoint =
      next_waypoint(pos, point, aim == Aim::Bay ? kCarReach : kGoalReach);
  if (!waypoint) {
    forget(&goal);
    if (bay_.get() == &goal) bay_ = nullptr;
    goal_ = nullptr;
    release();
    return;
  }
  const eng::Vec3 next = *waypoint - pos;
  const float next_dist = next.length();
  // A car is walked into, not round.
  const Pit* into = aim == Aim::Bay ? static_cast<const Pit*>(&goal) : nullptr;
  const eng::Vec3 way =
      next_dist > 1e-3f ? clear_way(pos, next / next_dist, next_dist, into) : to / dist;
  const float speed = std::clamp(dist / 1.5f, 0.35f, 1.0f);
  const float w = static_cast<float>(eng::screen_width());
  drag(eng::Vec2{way.x, way.z} * (kFullDrag * w * speed));
}

std::optional<eng::Vec3> Autopilot::next_waypoint(eng::Vec3 from, eng::Vec3 point, float reach) {
  const eng::Vec3 end = flat(point);
  if (path_time_ < 0 || now_ - path_time_ > kPathSeconds ||
      eng::Vec3::distance(end, path_end_) > kPathMoved) {
    path_time_ = now_;
    path_end_ = end;
    path_.clear();
    const LEVEL* level = LEVEL::_.get();
    const eng::NavSurface* surface = level ? level->get_component<eng::NavSurface>() : nullptr;
    // Without a mesh to walk on the point is headed for straight.
    if (surface && surface->baked() &&
        (!surface->find_path(from, point, path_) ||
         eng::Vec3::distance(path_.back(), point) > reach)) {
      path_.clear();
      return std::nullopt;
    }
  }
  // The way's last corner is where the mesh ends next to the point.
  for (size_t i = 1; i + 1 < path_.size(); ++i) {
    const eng::Vec3 c = flat(path_[i]);
    if (eng::Vec3::distance(c, from) > kCornerReach) return c;
  }
  return end;
}

eng::Vec3 Autopilot::clear_way(eng::Vec3 from, eng::Vec3 dir, float dist, const Pit* into) const {
  const float len = std::min(dist, 1.6f);
  for (float turn : {0.f, 25.f, 50.f, 75.f, 100.f, 125.f}) {
    for (int s : {side_, -side_}) {
      const eng::Vec3 d =
          eng::Quat::angle_axis(turn * static_cast<float>(s), eng::Vec3::up()) * dir;
      if (!blocked(from, d, len, into)) return d;
      if (turn == 0) break;
    }
  }
  return dir;
}

// Three rays at knee height, across the body's width; small loose things do not count. The
// rays start at the body's skin, so what already touches it there is looked for apart.
bool Autopilot::blocked(eng::Vec3 from, eng::Vec3 dir, float len, const Pit* into) const {
  auto solid = [&](const eng::Collider& c) {
    if (c.is_trigger) return false;
    const eng::Rigidbody* body = c.object().get_component_in_parent<eng::Rigidbody>();
    if (body && !body->is_kinematic) return false;
    return !into || c.object().get_component_in_parent<Pit>() != into;
  };
  const eng::Vec3 skin = from + eng::Vec3::up() * 0.5f + dir * kBodyRadius;
  for (const eng::Collider* c : eng::overlap_sphere(skin, 0.05f)) {
    if (solid(*c)) return true;
  }
  const eng::Vec3 across = eng::Vec3{dir.z, 0, -dir.x} * (kBodyRadius * 0.9f);
  for (float s : {0.f, 1.f, -1.f}) {
    const eng::Vec3 origin = from + eng::Vec3::up() * 0.5f + across * s + dir * kBodyRadius;
    eng::RaycastHit hit;
    if (eng::raycast(origin, dir, hit, len) && solid(*hit.collider)) return true;
  }
  return false;
}

eng::Vec2 Autopilot::drag_origin() const {
  const float w = static_cast<float>(eng::screen_width());
  const float h = static_cast<float>(eng::screen_height());
  const float reach = kFullDrag * w;
  // A spot where neither the finger nor the whole drag round it touches an interface control.
  for (float y : {0.3f, 0.45f, 0.2f, 0.6f}) {
    const eng::Vec2 c{w * 0.5f, h * y};
    bool free = true;
    for (eng::Vec2 d :
         {eng::Vec2{0, 0}, eng::Vec2{1, 0}, eng::Vec2{-1, 0}, eng::Vec2{0, 1}, eng::Vec2{0, -1}}) {
      free = free && eng::ui_raycast(c + d * reach).empty();
    }
    if (free) return c;
  }
  return {w * 0.5f, h * 0.3f};
}

void Autopilot::drag(eng::Vec2 offset) {
  eng::Input& in = eng::input();
  if (!touching_) {
    origin_ = drag_origin();
    in.feed({eng::InputEvent::Kind::TouchDown, 0, origin_, {}});
    touching_ = true;
    last_touch_ = origin_;
    // The drag starts in the next frame, so that the touch-down point is the stick's centre.
    return;
  }
  const eng::Vec2 p = origin_ + offset;
  if ((p - last_touch_).length() < 0.5f) return;
  in.feed({eng::InputEvent::Kind::TouchMove, 0, p, {}});
  last_touch_ = p;
}

void Autopilot::release() {
  if (!touching_) return;
  eng::input().feed({eng::InputEvent::Kind::TouchUp, 0, last_touch_, {}});
  touching_ = false;
}

void Autopilot::click(eng::Vec2 at) {
  if (touching_) {
    release();
    return;
  }
  eng::Input& in = eng::input();
  in.feed({eng::InputEvent::Kind::MouseDown, 0, at, {}});
  in.feed({eng::InputEvent::Kind::MouseUp, 0, at, {}});
  busy_until_ = now_ + kClickPause;
}

bool Autopilot::forgotten(const eng::Component* c) const {
  return std::any_of(forgotten_.begin(), forgotten_.end(),
                     [&](const auto& f) { return f.first.get() == c; });
}

void Autopilot::forget(eng::Component* c) { forgotten_.emplace_back(c, now_ + kForgetSeconds); }

}  // namespace

void install_autopilot(eng::Scene& scene) { scene.add_service<Autopilot>(); }

}  // namespace ww
