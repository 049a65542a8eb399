// The world manager's side of the perk panel: drawing, buying and the buttons' state.
#include <limits>

#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "economy/menu.h"
#include "fx/sounds.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "player/gg.h"

namespace ww {
namespace {

Room* panel_room() {
  GG* gg = GG::_.get();
  return gg ? gg->_Room.get() : nullptr;
}

}  // namespace

std::string PROTO::validate() const {
  const eng::Object* panel = _ui_Perk.get();
  if (!panel || panel->child_count() == 0) return "";
  const eng::Object* holder = panel->child(3);
  if (holder && perk_buttons(*holder).size() >= 4) return "";
  return "PROTO on '" + object().path() + "': child 3 of the perk panel '" + panel->name() +
         "' must hold the four perk buttons (workers, speed, capacity, magnet)";
}

void PROTO::fn_Perk_Draw() {
  Room* room = panel_room();
  if (!room || _but_Perk_S.empty()) return;
  const int k0 = perk_level(room->_perk_S, 0);
  if (eng::Button* first = _but_Perk_S[0].get()) {
    eng::Object* holder = first->object().parent();
    eng::Object* panel = holder ? holder->parent() : nullptr;
    if (eng::Object* notice = panel ? panel->child(0) : nullptr) notice->set_active(k0 == 0);
  }
  for (size_t a = 0; a < _but_Perk_S.size(); ++a) {
    eng::Button* b = _but_Perk_S[a].get();
    if (!b) continue;
    if (a >= room->_perk_S.size()) {
      b->object().set_active(false);
      continue;
    }
    if (eng::Text* t = b->object().get_component_in_children<eng::Text>(true))
      t->text = room->_perk_S[a].label();
    b->object().set_active(k0 != 0 && a != 0);
  }
}

void PROTO::fn_Pekr_But(int _i) {
  Room* room = panel_room();
  SCORE* score = SCORE::_.get();
  if (!room || !score || _i < 0 || _i >= static_cast<int>(room->_perk_S.size())) return;
  Perk& p = room->_perk_S[_i];
  // A stale click or a script can reach a perk that is already at its top.
  if (p.at_top()) return;
  if (!score->fn_Chek(-p._cena[p._kol])) return;
  ++p._kol;
  play_sound(_i == 0 ? Cue::Hire : Cue::Upgrade);
  fn_Perk_Draw();
  fn_Save();
  if (_i == 0) hire_behind_player();
}

void PROTO::hire_behind_player() {
  GG* gg = GG::_.get();
  const Menu* station = gg ? gg->_Menu.get() : nullptr;
  Room* room = station ? station->_Room.get() : nullptr;
  if (!room || !_pref_Ee) {
    eng::log_warn(
        "perk station: a worker was hired but there is no station room or worker template");
    return;
  }
  const eng::Transform& t = gg->transform();
  eng::scene().instantiate(*_pref_Ee.get(), t.position() - t.forward(),
                           eng::Quat::angle_axis(180, eng::Vec3::up()) * t.rotation(),
                           &room->object());
}

void PROTO::refresh_perk_buttons() {
  const Room* room = panel_room();
  const SCORE* score = SCORE::_.get();
  if (!room) return;
  const float balance = score ? score->_many : -std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < _but_Perk_S.size(); ++i) {
    eng::Button* b = _but_Perk_S[i].get();
    if (!b) continue;
    b->interactable = i < room->_perk_S.size() && room->_perk_S[i].affordable(balance);
  }
}

void PROTO::toggle_perk_panel() {
  if (!_ui_Perk) return;
  if (_ui_Perk->active_self()) {
    _ui_Perk->set_active(false);
    return;
  }
  GG* gg = GG::_.get();
  if (!gg) return;
  Menu* nearest = nullptr;
  float best = std::numeric_limits<float>::infinity();
  for (const eng::Ref<Room>& r : _room_S) {
    Menu* m = r ? r->_Menu.get() : nullptr;
    if (!m || !m->object().active_in_scene()) continue;
    const float d = eng::Vec3::distance(m->transform().position(), gg->transform().position());
    if (d < best) {
      best = d;
      nearest = m;
    }
  }
  if (nearest) open_perk_panel(*nearest);
}

}  // namespace ww
