/*
 * Sets up a shelf or an unlock station when it wakes: a shelf enters itself in its room's list and
 * fills its display, and both kinds get their price label dressed. The label is laid flat, sized
 * to its text and given an outline copy, plus a money icon on an unlock station. Enabling clears
 * the occupant and the marker.
 */
#include "player/key.h"

#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "platform/scene/scene.h"
#include "player/ch.h"

namespace ww {

namespace {
// The widest a price label grows, in line heights of its authored size.
constexpr float kLabelLines = 2.6f;
}  // namespace

std::string price_text(float price) { return price == 0 ? "" : money_text(price); }

// A text that measures 5.2 gets half the authored size, while one of 2.6 or less keeps it, as does
// any text when no font is found. Pass the authored size, not the label's current one, or a long
// text would shrink again with each call.
void set_price_label(eng::TextMesh& label, const std::string& text, float authored) {
  label.text = text;
  const eng::Font* font = label.font ? label.font.get() : eng::default_font().get();
  const float widths = font ? font->measure(text).x : 0;
  label.size = widths > kLabelLines ? authored * kLabelLines / widths : authored;
}

void Key::fields(eng::Fields& f) {
  f("_cena", _cena)("_Tx", _Tx)("_b_use", _b_use)("_pref_Item", _pref_Item)(
      "_trn_Close", _trn_Close)("_ch_Zanyat", _ch_Zanyat);
}

void Key::awake() {
  if (!is_unlock_station()) {
    if (Room* room = object().get_component_in_parent<Room>(true)) room->_key_Buy_S.push_back(this);
  }
  dress_label();
  stock_display();
}

void Key::stock_display() {
  eng::Object* display = _pref_Item ? object().find("Display") : nullptr;
  if (!display) return;
  for (eng::Object* slot : display->children()) {
    eng::Object& copy = eng::scene().instantiate(*_pref_Item.get(), slot->transform().position(),
                                                 slot->transform().rotation(), slot);
    // The wanted-part glow is for parts in hand.
    if (eng::Object* marks = copy.child(1)) marks->set_active(false);
  }
}

void Key::dress_label() {
  eng::TextMesh* label = nullptr;
  for (eng::Object* c : object().children()) {
    if ((label = c->get_component_in_children<eng::TextMesh>(true))) break;
  }
  if (!label) return;
  eng::Transform& t = label->transform();
  float yaw = 0;
  if (eng::Camera* cam = eng::Camera::main(); cam && cam->object().parent()) {
    yaw = cam->object().parent()->transform().euler_angles().y;
  }
  // The pitch of 90 lays the text flat, and the camera rig's yaw turns it to read upright. This
  // runs once, from awake, so a later turn of the rig is not followed.
  t.set_rotation(eng::Quat::euler(90, yaw, 0));
  set_price_label(*label, price_text(_cena), label->size);
  const eng::Vec3 right = transform().right();
  const eng::Vec3 forward = transform().forward();
  t.set_local_position(eng::Vec3{0, t.local_position().y, 0} - right * 0.1f + forward * 0.1f);
  PROTO* proto = PROTO::_.get();
  // The outline is a copy of the label, so it is made after the text and size are set, and before
  // the money icon becomes a child that would be copied too.
  eng::Object& outline =
      eng::scene().instantiate(label->object(), t.position() + eng::Vec3{0.1f, -0.01f, -0.08f},
                               eng::Quat::euler(90, 0, 0), &label->object());
  if (auto* r = outline.get_component<eng::TextMesh>(); r && proto && proto->_mat_border_Text_Z) {
    r->set_material(proto->_mat_border_Text_Z);
  }
  if (is_unlock_station() && proto && proto->_pref_ic_Mony) {
    eng::scene().instantiate(*proto->_pref_ic_Mony.get(),
                             t.position() + eng::Vec3{0, -0.02f, -0.9f},
                             eng::Quat::euler(90, -7, 0), &label->object());
  }
}

void Key::on_enable() {
  _ch_Zanyat.reset();
  if (_trn_Close) eng::scene().destroy(*_trn_Close);
  _trn_Close.reset();
}

}  // namespace ww
