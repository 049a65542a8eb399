/*
 * Runs a room's perk station and the text and buttons of its upgrades. The station and its room
 * are linked both ways on waking; after that each update sways the decoration and shows the sign
 * if an upgrade is affordable. open_perk_panel passes station and room to the player root before
 * the panel is drawn.
 */
#include "economy/menu.h"

#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "platform/scene/time.h"
#include "player/ch.h"
#include "player/gg.h"

namespace ww {

std::string Perk::label() const {
  std::string head = _name + " " + std::to_string(_kol) + "/" + std::to_string(_cena.size());
  // At the top there is no next price to index. With 2 of 5 bought, the second line shows
  // _cena[2].
  if (at_top()) return head;
  return head + "\n" + money_text(_cena[_kol]) + "$";
}

int perk_level(const std::vector<Perk>& perks, size_t i) {
  // A perk the room lacks counts as level 0, so the income formulas need no check of their own.
  return i < perks.size() ? perks[i]._kol : 0;
}

void Menu::fields(eng::Fields& f) {
  f("_Room", _Room)("_b_buy", _b_buy)("_t_Gerl", _t_Gerl)("_q_Gerl", _q_Gerl);
}

void Menu::awake() {
  Room* room = object().get_component_in_parent<Room>(true);
  _Room = room;
  if (room) room->_Menu = this;
}

void Menu::update() {
  const float dt = eng::time().delta_time;
  _t_Gerl -= dt;
  // The timer starts at -1, so the first update already picks a pose.
  if (_t_Gerl < 0) {
    _t_Gerl = eng::random().range(1.0f, 3.0f);
    const int a = eng::random().range(-10, 5);
    const int b = eng::random().range(-20, 20);
    _q_Gerl = eng::Quat::euler(static_cast<float>(a - 10), static_cast<float>(b), 0);
  }
  if (eng::Object* deco = object().child(1)) {
    eng::Transform& t = deco->transform();
    // Covers a share of the remaining turn, 4% in a frame of 0.02 s, so the sway slows as it nears
    // the pose.
    t.set_local_rotation(eng::Quat::lerp(t.local_rotation(), _q_Gerl, 2 * dt));
  }
  _b_buy = false;
  const SCORE* score = SCORE::_.get();
  if (const Room* room = _Room.get(); room && score) {
    // Perk 0 is left out because it counts the workers, which the Buy zone sells.
    for (size_t i = 1; i < room->_perk_S.size(); ++i) {
      if (room->_perk_S[i].affordable(score->_many)) _b_buy = true;
    }
  }
  if (eng::Object* sign = object().child(0)) {
    sign->set_active(_b_buy);
    if (!_b_buy) sign->transform().set_local_scale({0.1f, 0.1f, 0.1f});
  }
}

std::vector<eng::Button*> perk_buttons(const eng::Object& holder) {
  std::vector<eng::Button*> out;
  for (eng::Button* b : holder.get_components_in_children<eng::Button>(true)) {
    bool on = true;
    for (const eng::Object* o = &b->object(); o && o != &holder; o = o->parent()) {
      if (!o->active_self()) on = false;
    }
    if (on) out.push_back(b);
  }
  return out;
}

void open_perk_panel(Menu& station) {
  GG* gg = GG::_.get();
  PROTO* proto = PROTO::_.get();
  if (!gg || !proto || !proto->_ui_Perk) return;
  gg->_Menu = &station;
  gg->_Room = station._Room.get();
  proto->_ui_Perk->set_active(true);
  if (Ch* ch = gg->_Ch.get()) ch->_v_Mov = eng::Vec3::zero();
  proto->fn_Perk_Draw();
}

}  // namespace ww
