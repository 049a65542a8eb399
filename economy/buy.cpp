/*
 * Runs a purchase zone from its price label to the sale. When it starts, a worker zone takes its
 * price from the room's first perk and adds the label's border copy and a preview figure, or
 * removes itself if that perk is at its top. ie_A picks the purchase routine by name. ie_Worker
 * books the price, raises the perk's count and places the worker, then either removes the zone or
 * shows the next price and a cool-down.
 */
#include "economy/buy.h"

#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "fx/sounds.h"
#include "fx/tween.h"
#include "platform/physics/physics.h"
#include "player/key.h"
#include "workers/ee.h"

namespace ww {
namespace {

// A hired worker appears where its preview stood, without the pop-in of a new object. The
// pop-in took its first step when the copy woke, so its object gets back its own size.
void remove_pop_in(eng::Object& copy) {
  if (fx_Enable* pop_in = copy.get_component_in_children<fx_Enable>()) {
    // Stopped before the size is restored, so that no later step of the pop-in scales the object
    // again.
    pop_in->stop_all_routines();
    pop_in->transform().set_local_scale(pop_in->_v_s);
    eng::scene().destroy(*pop_in);
  }
}

}  // namespace

void Buy::fields(eng::Fields& f) {
  f("_Cena", _Cena)("_Tx", _Tx)("_ie_Name", _ie_Name)("_pref_Obj", _pref_Obj)("_Room", _Room)(
      "_Text", _Text);
}

void Buy::awake() {
  _Room = object().get_component_in_parent<Room>(true);
  _Text = object().get_component_in_children<eng::TextMesh>(true);
  if (const eng::TextMesh* text = _Text.get()) label_size_ = text->size;
  // A price of 0 leaves the label blank. For a worker zone this is provisional, as start()
  // replaces it with the perk's price.
  show_price(_Cena == 0 ? "" : money_text(_Cena));
}

void Buy::show_price(const std::string& text) {
  eng::TextMesh* label = _Text.get();
  if (!label) return;
  set_price_label(*label, text, label_size_);
  if (eng::Object* border = label->object().child(0)) {
    if (auto* b = border->get_component<eng::TextMesh>()) set_price_label(*b, text, label_size_);
  }
}

void Buy::start() {
  if (!is_worker_zone()) return;
  Room* room = _Room.get();
  if (!room || room->_perk_S.empty()) {
    eng::log_warn("worker zone '", object().path(), "' has no room with a worker perk");
    return;
  }
  const Perk& p = room->_perk_S[0];
  if (p.at_top()) {
    eng::scene().destroy(object());
    return;
  }
  // The count already bought is the index of the next price: with _kol at 2, the third entry is
  // charged.
  _Cena = p._cena[p._kol];
  show_price(money_text(_Cena));
  // Copied after the price is written, so that the border starts with the same text as the label.
  add_border_copy();
  add_preview_figure();
}

void Buy::add_border_copy() {
  eng::TextMesh* text = _Text.get();
  if (!text) return;
  const eng::Transform& t = text->transform();
  eng::Object& copy =
      eng::scene().instantiate(text->object(), t.position() + eng::Vec3{0.05f, -0.005f, -0.04f},
                               t.rotation(), &text->object());
  const PROTO* proto = PROTO::_.get();
  if (auto* r = copy.get_component<eng::TextMesh>(); r && proto && proto->_mat_border_Text_Z) {
    r->set_material(proto->_mat_border_Text_Z);
  }
}

void Buy::add_preview_figure() {
  const Room* room = _Room.get();
  if (!room || !room->_pref_Ch) return;
  const eng::Transform& t = transform();
  // As a child of the zone, the figure goes when the zone is destroyed, and show_cool_down reaches
  // it by its index.
  eng::Object& figure = eng::scene().instantiate(
      *room->_pref_Ch.get(), t.position() - t.forward() * 1.5f, t.rotation(), &object());
  eng::CapsuleCollider& body = figure.add_component<eng::CapsuleCollider>();
  body.radius = 0.3f;
  body.height = 1.6f;
  body.center = {0, 0.8f, 0};
  dress_worker_figure(figure);
}

eng::Routine Buy::ie_A() {
  eng::RoutineRef purchase;
  if (_ie_Name == "ie_Worker") {
    purchase = start_routine(ie_Worker());
  } else if (_ie_Name == "ie_Destroy") {
    purchase = start_routine(ie_Destroy());
  } else {
    eng::log_warn("zone '", object().path(), "' names no purchase: '", _ie_Name, "'");
  }
  // The zone may be gone when this resumes: nothing of it is touched afterwards.
  co_await purchase;
}

void Buy::show_cool_down(bool cooling) {
  for (size_t i : {0u, 2u}) {
    // Child 2 does not exist when the room has no _pref_Ch to preview, hence the test.
    if (eng::Object* c = object().child(i)) c->set_active(!cooling);
  }
}

eng::Routine Buy::ie_Worker() {
  float t = 0;
  SCORE* score = SCORE::_.get();
  Room* room = _Room.get();
  // The booking is the last term, so a missing score, room or perk ends the routine before any
  // money is taken. A price above the balance also ends it here: fn_Chek refuses 60 from 50 and
  // changes nothing.
  if (!score || !room || room->_perk_S.empty() || !score->fn_Chek(-_Cena)) co_return;
  Perk& p = room->_perk_S[0];
  ++p._kol;
  play_sound(Cue::Hire);
  if (PROTO* proto = PROTO::_.get()) proto->fn_Save();
  const eng::Transform& zone = transform();
  if (_pref_Obj) {
    eng::Object& hired =
        eng::scene().instantiate(*_pref_Obj.get(), zone.position() - zone.forward() * 1.5f,
                                 zone.rotation(), &room->object());
    remove_pop_in(hired);
  }
  // Tested after the count went up and before the price lookup, since the last hire leaves no next
  // price to read.
  if (p.at_top()) {
    eng::scene().destroy(object());
    co_return;
  }
  _Cena = p._cena[p._kol];
  show_price(money_text(_Cena));
  show_cool_down(true);
  do {
    // At half speed t reaches 1 after about 2 s.
    t += eng::time().delta_time * 0.5f;
    co_await eng::next_frame();
  } while (t < 1);
  show_cool_down(false);
}

eng::Routine Buy::ie_Destroy() {
  eng::log_debug("Buybbb");
  eng::scene().destroy(object());
  co_return;
}

}  // namespace ww
