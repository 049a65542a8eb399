/*
 * Runs a swipe mini game for a bay's car, from staging a copy of the car to marking the bay as
 * served. start_mini_game clones the room's template and starts the ie_A routine on it, which
 * alternates between waiting for a vertical swipe and letting the animator run for a fixed time.
 * The joystick widget is off meanwhile and the player's movement is zeroed each frame. At the end
 * the routine updates the bay, turns the widget back on and destroys its own object.
 */
#include "bays/mini_game.h"

#include <cmath>

#include "bays/pit.h"
#include "core/proto.h"
#include "core/room.h"
#include "fx/sounds.h"
#include "player/ch.h"
#include "player/gg.h"
#include "player/joy.h"

namespace ww {
namespace {

// Where every mini game is staged, far from the workshop's floor.
const eng::Vec3 kStaging{-35, 0, 70};
// Seconds the animator runs after an accepted swipe: long after a down swipe, short after an up
// swipe. Three long and two short pieces add up to about 2.66 s.
constexpr float kLongPiece = 0.666f;
constexpr float kShortPiece = 0.333f;

// Follows the first child four levels down and gives null as soon as a level is missing.
template <class O>
O* car_anchor(O& root) {
  O* o = &root;
  for (int i = 0; i < 4 && o; ++i) o = o->child(0);
  return o;
}

void show(eng::Object* o, bool on) {
  if (o) o->set_active(on);
}

void turn(eng::Object* arrow, float z) {
  if (arrow) arrow->transform().set_local_euler_angles({0, 0, z});
}

void stick_widget(bool on) {
  if (JOY_Ui* ui = JOY_Ui::_.get()) ui->_b_enable = on;
}

// The car copy sits so that its missing wheel's place is at the anchor.
void stage_car(const Car& car, eng::Object& anchor) {
  const eng::Quat r = eng::Quat::euler(0, 90, 0);
  const eng::Object* wheels = car.object().child(1);
  const eng::Object* wheel = wheels ? wheels->child(1) : nullptr;
  const eng::Vec3 w = wheel ? wheel->transform().local_position() : eng::Vec3::zero();
  // Subtracting the rotated wheel offset puts the wheel's place, not the car's origin, on the
  // anchor; the small terms then nudge it. Without a wheel the offset is zero and the origin lands
  // there instead.
  const eng::Vec3 at = anchor.transform().position() - r * w - eng::Vec3::up() * 0.4f -
                       eng::Vec3::forward() * 0.05f + eng::Vec3::right() * 0.05f;
  eng::Object& copy = eng::scene().instantiate(car.object(), at, r, &anchor);
  if (eng::Object* w1 = copy.child(1) ? copy.child(1)->child(1) : nullptr) w1->set_active(false);
  if (eng::Object* beacon = copy.child(2) ? copy.child(2)->child(0) : nullptr) {
    beacon->set_active(false);
  }
}

}  // namespace

std::string Mini_Game::validate() const {
  const eng::Object* hint = object().child(1);
  if (car_anchor(object()) && hint && hint->child(0)) return "";
  return "mini game '" + object().path() +
         "': child 0/0/0/0 must be the car anchor and child 1 the swipe hint with its arrow at "
         "child 0";
}

// Gives -1 for down, 1 for up and 0 for anything not mostly vertical. A delta of (3, -5) gives -1,
// while (4, 4) and no movement give 0, because a tie does not count.
int swipe_of(eng::Vec3 delta) {
  if (!(std::abs(delta.x) < std::abs(delta.y))) return 0;
  return delta.y < 0 ? -1 : 1;
}

namespace {

// Whether this frame's swipe goes the way `want` (-1 down, 1 up), which sounds right; a swipe
// the other way sounds wrong once as it begins.
bool swiped(int want, int& last) {
  // `last` carries over between strokes, so a down drag still held when an up swipe is awaited
  // makes no wrong sound.
  const int s = swipe_of(JOY::_v_Delta[0]);
  if (s == want) play_sound(Cue::SwipeRight);
  if (s == -want && last != s) play_sound(Cue::SwipeWrong);
  last = s;
  return s == want;
}

}  // namespace

void Mini_Game::late_update() {
  GG* gg = GG::_.get();
  if (Ch* ch = gg ? gg->_Ch.get() : nullptr) ch->_v_Mov = eng::Vec3::zero();
}

void Mini_Game::on_destroy() {
  // Covers a game destroyed before its end, which would otherwise leave the widget off.
  if (!finished_) stick_widget(true);
}

eng::Routine Mini_Game::ie_A(Pit* _IN_Pit) {
  _Pit = _IN_Pit;
  _Ani = object().get_component_in_children<eng::Animator>();
  auto play = [this](bool on) {
    if (eng::Animator* a = _Ani.get()) a->speed = on ? 1.0f : 0.0f;
  };
  play(false);
  eng::Object* hint = object().child(1);
  eng::Object* arrow = hint ? hint->child(0) : nullptr;
  show(hint, false);
  Pit* bay = _Pit.get();
  if (bay) bay->_car_Time = 999999;
  stick_widget(false);
  eng::Object* anchor = car_anchor(object());
  if (bay && bay->_Car && anchor) {
    stage_car(*bay->_Car, *anchor);
  } else {
    // The game still runs without a car, so the bay can be completed.
    eng::log_warn("mini game '", object().path(), "' shows no car: ",
                  anchor ? "the bay has none" : "its template has no car anchor at 0/0/0/0");
  }

  float t = 0;
  do {
    t += eng::time().delta_time;
    co_await eng::next_frame();
  } while (t < kLongPiece);

  int last_swipe = 0;
  for (int i = 0;; ++i) {
    play(false);
    show(hint, true);
    turn(arrow, 180);
    while (!swiped(-1, last_swipe)) co_await eng::next_frame();
    play(true);
    t = 0;
    do {
      t += eng::time().delta_time;
      co_await eng::next_frame();
    } while (t < kLongPiece);
    play(false);
    show(hint, true);
    // The third down swipe ends the game, so the order is down, up, down, up, down.
    if (i == 2) break;

    turn(arrow, 0);
    while (!swiped(1, last_swipe)) co_await eng::next_frame();
    play(true);
    t = 0;
    do {
      t += eng::time().delta_time;
      co_await eng::next_frame();
    } while (t < kShortPiece);
    play(false);
    show(hint, true);
  }

  show(hint, false);
  t = 0;
  do {
    // Time counts double, so this pause lasts about half a second.
    t += 2 * eng::time().delta_time;
    co_await eng::next_frame();
  } while (t < 1);
  // The bay is looked up again because it may have gone during the waits.
  if (Pit* served = _Pit.get()) {
    Car* car = served->_Car.get();
    eng::Object* top = car ? car->object().child(2) : nullptr;
    if (eng::Object* beacon = top ? top->child(0) : nullptr) eng::scene().destroy(*beacon);
    served->_car_Time = 1;
    served->_car_Extra = true;
    served->_car_Mini_Game = false;
  }
  stick_widget(true);
  // Must be set before the destroy, so that on_destroy leaves the widget alone.
  finished_ = true;
  eng::scene().destroy(object());
}

// Returns null when the room, its template or PROTO is missing, or when the clone lacks the
// component; that clone is destroyed first.
Mini_Game* start_mini_game(Pit& bay) {
  Room* room = bay._Room.get();
  PROTO* proto = PROTO::_.get();
  if (!room || !room->_pref_Mini_Game || !proto) return nullptr;
  const eng::Object& tmpl = *room->_pref_Mini_Game.get();
  eng::Object& copy =
      eng::scene().instantiate(tmpl, kStaging, eng::Quat::identity(), &proto->object());
  Mini_Game* game = copy.get_component<Mini_Game>();
  if (!game) {
    eng::log_warn("mini-game template '", tmpl.name(), "' has no Mini_Game on its root");
    eng::scene().destroy(copy);
    return nullptr;
  }
  game->start_routine(game->ie_A(&bay));
  return game;
}

}  // namespace ww
