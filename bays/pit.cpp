/*
 * Runs a service bay car after car and pays for the work. Enabling the bay starts ie_A, which
 * creates a car from the room's templates, drives it in, waits until its wanted parts are gone or
 * its time is up, drives it out and begins again. Beside it, ie_Up plays the queued repair effects
 * one after another, and ie_Many drops the pickups. They share the bay's fields: _item_S holds
 * what is still wanted, _fx_id_S what is still to be played, and _Car may be null between cars, so
 * it is looked up afresh after waits.
 */
#include "bays/pit.h"

#include <algorithm>

#include "core/game.h"
#include "core/proto.h"
#include "core/room.h"
#include "economy/many.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/scene/scene.h"
#include "player/item.h"
#include "player/key.h"

namespace ww {
namespace {

const eng::Curve& break_curve() {
  static const eng::Curve none;
  PROTO* proto = PROTO::_.get();
  return proto ? proto->_cur_Break : none;
}

bool help_shown() {
  GAME* game = GAME::_.get();
  return game && game->_ui_Help && game->_ui_Help->active_self();
}

// The added shapes wrap the body's mesh; without a mesh they keep their unit box.
void fit_to_mesh(const eng::Object& o, eng::Vec3& center, eng::Vec3& size) {
  const eng::MeshRenderer* r = o.get_component<eng::MeshRenderer>();
  if (!r || !r->mesh) return;
  center = (r->mesh->bounds_min + r->mesh->bounds_max) * 0.5f;
  size = r->mesh->bounds_max - r->mesh->bounds_min;
}

int shelf_count(const Room& room) { return static_cast<int>(room._key_Buy_S.size()); }

}  // namespace

void Pit::fields(eng::Fields& f) {
  f("_cur_Parabola", _cur_Parabola)("_cur_Zigzag", _cur_Zigzag)("_cur_Ress", _cur_Ress)(
      "_par_Smoke", _par_Smoke)("_c_S", _c_S)("_tx_rust_S", _tx_rust_S)("_item_S", _item_S)(
      "_Car", _Car)("_b_car_Move", _b_car_Move)("_Room", _Room)("_car_Mini_Game", _car_Mini_Game)(
      "_car_Extra", _car_Extra)("_b_Gold", _b_Gold)("_car_Time", _car_Time)("_car_Rust", _car_Rust)(
      "_car_Gloss", _car_Gloss)("_car_Metall", _car_Metall)("_c_Car", _c_Car)("_Migalka", _Migalka)(
      "_name_id", _name_id)("_fx_id_S", _fx_id_S);
}

void Car::fields(eng::Fields& f) {
  f("_b_rust", _b_rust)("_tex_grafity_S", _tex_grafity_S)("_mesh_Engine_S", _mesh_Engine_S)(
      "_mesh_Defender_S", _mesh_Defender_S)("_mesh_Spoiler_S", _mesh_Spoiler_S)("_mesh_Disk_S",
                                                                                _mesh_Disk_S);
}

std::string Car::validate() const {
  const eng::Object* body = object().child(0);
  const eng::Object* shell = body ? body->child(0) : nullptr;
  const eng::Object* wheels = object().child(1);
  std::string wrong;
  // A null shell also covers a missing body group, so body is not null by the time its children
  // are counted; sockets 2 to 4 need at least five children.
  if (!shell || !shell->get_component<eng::MeshRenderer>() || body->child_count() < 5) {
    wrong =
        "child 0 must be the body group: the body's renderer at its child 0 and the part "
        "sockets at its children 2, 3 and 4";
  } else if (!wheels || wheels->child_count() != 4) {
    wrong = "child 1 must be the wheel group holding the four wheels";
  } else if (!object().child(2)) {
    wrong = "child 2 must be the top anchor, where the wanted parts' icons are laid out";
  }
  return wrong.empty() ? "" : "car '" + object().path() + "': " + wrong;
}

void Pit::awake() {
  _Room = object().get_component_in_parent<Room>(true);
  if (Room* room = _Room.get()) room->_pit_S.push_back(this);
}

void Pit::on_enable() { start_routine(ie_A()); }

void Pit::on_disable() {
  if (Car* car = _Car.get()) eng::scene().destroy(car->object());
  _item_S.clear();
}

eng::Object* Pit::body() const {
  Car* car = _Car.get();
  return car ? car->object().child(0) : nullptr;
}

eng::Object* Pit::wheels() const {
  Car* car = _Car.get();
  return car ? car->object().child(1) : nullptr;
}

// Timed stretches add the frame time before using it, so the last pass runs with t at 1 or more
// and the motion reaches the curve's end. The routine ends when create_car fails; the bay then
// gets no cars until it is enabled again.
eng::Routine Pit::ie_A() {
  co_await eng::next_frame();
  if (Room* room = _Room.get()) room->fn_Open_Test();
  while (help_shown()) co_await eng::next_frame();
  for (;;) {
    float t = 0;
    do {
      t += eng::time().delta_time;
      co_await eng::next_frame();
    } while (t < 1);

    if (!create_car()) co_return;
    // The integer range leaves out its upper end, so this is a whole number from -11 to 10:
    // roughly the degrees of yaw the car gains over the one-second drive in.
    const float rnd_ang = static_cast<float>(eng::random().range(-11, 11));

    t = 0;
    do {
      t += eng::time().delta_time;
      if (Car* car = _Car.get()) {
        const float c = eng::clamp01(break_curve().evaluate(t));
        eng::Transform& tr = car->transform();
        tr.set_local_position(eng::Vec3::lerp({0, 0, 10}, {0, 0, 0.1f}, c));
        tr.set_rotation(tr.rotation() *
                        eng::Quat::angle_axis(rnd_ang * eng::time().delta_time, eng::Vec3::up()));
      }
      co_await eng::next_frame();
    } while (t < 1);

    start_routine(ie_Up());

    for (;;) {
      _car_Time -= eng::time().delta_time;
      // A mini-game car has no icons, so the empty-list test below would pay and dismiss it on the
      // first pass; here it waits for its time to go below zero instead.
      if (_car_Mini_Game) {
        if (_car_Time < 0) break;
        co_await eng::next_frame();
        continue;
      }
      if (_item_S.empty()) {
        Room* room = _Room.get();
        // With four buy keys this pays 12 pickups. It starts once per car, because the same empty
        // list leaves the loop later in this pass.
        start_routine(ie_Many(room ? 3 * shelf_count(*room) : 0));
      }
      // An extra car out of time leaves unpaid if parts are still wanted, and the effects waiting
      // in the queue are dropped.
      if (_car_Extra && _car_Time < 0) {
        _fx_id_S.clear();
        break;
      }
      if (_item_S.empty()) break;
      co_await eng::next_frame();
    }

    _b_car_Move = true;
    if (Car* car = _Car.get()) {
      eng::Object* top = car->object().child(2);
      if (top && top->child_count() > 0) top->child(0)->set_active(false);
    }
    t = 0;
    do {
      if (_car_Extra && _car_Time < 0) break;
      t += eng::time().delta_time;
      co_await eng::next_frame();
    } while (t < 1);
    t = 0;
    do {
      t += eng::time().delta_time;
      if (Car* car = _Car.get()) {
        // The same curve read backwards takes the car from the bay out to 10, and the negated
        // angle takes back roughly the yaw gained on the way in.
        const float c = eng::clamp01(break_curve().evaluate(1 - t));
        eng::Transform& tr = car->transform();
        tr.set_local_position(eng::Vec3::lerp({0, 0, 10}, {0, 0, 0}, c));
        tr.set_rotation(tr.rotation() *
                        eng::Quat::angle_axis(-rnd_ang * eng::time().delta_time, eng::Vec3::up()));
      }
      co_await eng::next_frame();
    } while (t < 1);
    if (Car* car = _Car.get()) eng::scene().destroy(car->object());

    t = 0;
    do {
      t += 5 * eng::time().delta_time;
      co_await eng::next_frame();
    } while (t < 1);
  }
}

// Also false when the picked template is missing or has no Car on its root; ie_A ends in each
// case.
bool Pit::create_car() {
  _b_car_Move = false;
  Room* room = _Room.get();
  if (!room || room->_pref_Car_X.empty()) {
    eng::log_warn("bay '", object().path(), "' has no room with car templates; no cars come");
    return false;
  }
  const int pick = eng::random().range(0, static_cast<int>(room->_pref_Car_X.size()));
  const eng::Object* tmpl = room->_pref_Car_X[pick].get();
  if (!tmpl) {
    eng::log_warn("bay '", object().path(), "': car template ", pick, " is missing");
    return false;
  }
  const eng::Transform& bay = transform();
  // For an unscaled bay this is local (0, 0, 10), where the drive in begins, and the half turn
  // points the car's forward axis along its way in.
  eng::Object& copy = eng::scene().instantiate(
      *tmpl, bay.position() + bay.forward() * 10.0f,
      eng::Quat::angle_axis(180, eng::Vec3::up()) * bay.rotation(), &object());
  Car* car = copy.get_component<Car>();
  if (!car) {
    eng::log_warn("car template '", tmpl->name(), "' has no Car on its root");
    eng::scene().destroy(copy);
    return false;
  }
  // Set before the steps below, since body(), wheels() and fn_Up_Color all reach the car through
  // _Car.
  _Car = car;

  if (eng::Object* shell = body() ? body()->child(0) : nullptr) {
    auto& box = shell->add_component<eng::BoxCollider>();
    eng::Vec3 center, size;
    fit_to_mesh(*shell, center, size);
    box.center = center;
    box.size = size;
    auto& obstacle = shell->add_component<eng::NavObstacle>();
    fit_to_mesh(*shell, obstacle.center, obstacle.size);
  }
  // The mesh keeps agents' centres the surface's agent radius off the cut: a worker's body, no
  // wider than its agent, walks round the car without catching on its corners.
  if (eng::NavObstacle* first = copy.get_component_in_children<eng::NavObstacle>(true)) {
    first->carving = true;
  }
  if (eng::Object* w = wheels()) w->transform().set_local_scale({0.95f, 1, 1});

  if (_c_S.empty()) {
    eng::log_warn("bay '", object().path(), "' has no palette; the car keeps its last colour");
  } else {
    _c_Car = _c_S[eng::random().range(0, static_cast<int>(_c_S.size()))];
  }
  _b_Gold = false;
  _car_Mini_Game = false;

  // Draws 0 to 7, so a rusty car gets the mini game one time in eight if the room has one. The
  // draw comes first, so it is made whatever the other two conditions say.
  if (eng::random().range(0, 8) == 0 && car->_b_rust && room->_pref_Mini_Game) {
    _car_Time = 7;
    _car_Mini_Game = true;
    _b_Gold = true;
    fn_Up_Color(_car_Gloss, _car_Metall, _c_Car, _car_Rust, false);
    PROTO* proto = PROTO::_.get();
    eng::Object* top = copy.child(2);
    if (proto && proto->_pref_Migalka && top) {
      _Migalka = &eng::scene().instantiate(*proto->_pref_Migalka.get(), top->transform().position(),
                                           top->transform().rotation(), top);
    }
  }
  _car_Extra = false;
  // A rusty car starts dull and fully rusted. One without _b_rust keeps its template's paint here,
  // and _c_Car is just the colour ie_fx_Color will fade from.
  if (car->_b_rust && !_car_Mini_Game) fn_Up_Color(0, 0, _c_Car, 1, true);

  _item_S.clear();
  if (!_car_Mini_Game) create_icons(*car);
  return true;
}

void Pit::create_icons(Car& car) {
  Room& room = *_Room;
  const int m = shelf_count(room);
  eng::Object* top = car.object().child(2);
  const eng::Vec3 from =
      (top ? top->transform().position() : car.transform().position()) + eng::Vec3::up();
  const eng::Quat rot = transform().rotation();
  const eng::Vec3 d = rot * eng::Vec3::forward();
  for (int i = 0; i < m; ++i) {
    // Each icon is an independent draw, so a car can want the same part twice. A key without an
    // item template is skipped and leaves a gap in the row.
    Key* key = room._key_Buy_S[eng::random().range(0, m)].get();
    if (!key || !key->_pref_Item) continue;
    // Centres the row on the anchor with 0.8 between icons: four give -1.2, -0.4, 0.4 and 1.2.
    const float along = (static_cast<float>(i) + static_cast<float>(m - 1) * -0.5f) * 0.8f;
    eng::Object& icon =
        eng::scene().instantiate(*key->_pref_Item.get(), from + d * along, rot, &car.object());
    _item_S.push_back(icon.get_component<Item>());
    if (eng::Object* c1 = icon.child(1); c1 && c1->child(1)) c1->child(1)->set_active(false);
    icon.transform().set_local_scale({0.5f, 0.5f, 0.5f});
  }
}

eng::Routine Pit::ie_Up() {
  for (;;) {
    if (!_fx_id_S.empty()) {
      const int id = _fx_id_S.front();
      if (id >= 0 && id < static_cast<int>(_name_id.size())) {
        co_await start_routine(effect(_name_id[id]));
      } else {
        eng::log_warn("bay '", object().path(), "': part id ", id, " has no repair effect");
      }
      // The id stays at the front while its effect plays, and ie_A may clear the queue meanwhile,
      // so it is tested again before the front is erased.
      if (!_fx_id_S.empty()) _fx_id_S.erase(_fx_id_S.begin());
    }
    // Wanted parts can still bring new effects, so both lists must be empty before the runner
    // ends.
    if (_item_S.empty() && _fx_id_S.empty()) co_return;
    co_await eng::next_frame();
  }
}

eng::Routine Pit::ie_Many(int _kol_many) {
  PROTO* proto = PROTO::_.get();
  Room* room = _Room.get();
  if (!proto || !room) {
    eng::log_warn("bay '", object().path(), "' pays nothing: no world manager or room");
    co_return;
  }
  const eng::Vec3 pos = transform().position();
  if (!(_car_Extra && _car_Time <= 0) && proto->_pref_Salyut) {
    eng::Object& fw =
        eng::scene().instantiate(*proto->_pref_Salyut.get(), pos + eng::Vec3{0, 1.9f, 0},
                                 eng::Quat::identity(), &proto->object());
    eng::scene().destroy(fw, 3);
  }
  // A gold car whose time is up gets no pickups, but _pref_Salyut may already have been created by
  // then.
  if (_b_Gold && _car_Time <= 0) co_return;
  const eng::Template& tmpl = _b_Gold ? proto->_pref_Gold : proto->_pref_Many;
  if (_kol_many > 0 && !tmpl) {
    eng::log_warn("bay '", object().path(), "' pays nothing: the world manager has no ",
                  _b_Gold ? "gold" : "money", " pickup template");
    co_return;
  }
  auto deg = [] { return static_cast<float>(eng::random().range(0, 360)); };
  for (int i = 0; i < _kol_many; ++i) {
    // The angles are drawn into variables because C++ leaves the order of argument evaluation
    // open; drawn inside the call, the same random sequence could give other angles.
    const float ux = deg(), uy = deg(), uz = deg();
    const eng::Vec3 u = eng::Quat::euler(ux, uy, uz) * eng::Vec3::forward();
    const float rx = deg(), ry = deg(), rz = deg();
    eng::Object& pickup =
        eng::scene().instantiate(*tmpl.get(), pos + eng::Vec3{0, 3.3f, 0} + u * 0.5f,
                                 eng::Quat::euler(rx, ry, rz), &room->object());
    if (Many* m = pickup.get_component<Many>()) {
      // With _many_plus at 5, a gold pickup is worth 15 and a plain one 5.
      const float value = static_cast<float>(_b_Gold ? 3 * room->_many_plus : room->_many_plus);
      m->fn_(pos + eng::Vec3{0, 1.9f, 0}, value, &object(), room, _b_Gold);
    }
  }
}

}  // namespace ww
