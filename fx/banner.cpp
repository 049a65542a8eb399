#include "fx/banner.h"

#include "platform/render/render.h"

namespace ww {

void Text_Extrude::fields(eng::Fields& f) {
  f("_screen_Hi", _screen_Hi)("_kol_Hi", _kol_Hi)("_cur_Balans", _cur_Balans)("_t", _t)("_txt_S",
                                                                                        _txt_S);
}

std::string Text_Extrude::validate() const {
  return _kol_Hi < 1 ? "_kol_Hi must be at least 1 (the number of stacked layers)" : "";
}

void Text_Extrude::awake() {
  _ = this;
  // The overlay's units are screen pixels over the canvas's scale.
  const eng::Canvas* canvas = object().get_component_in_parent<eng::Canvas>(true);
  const float unit = canvas ? canvas->scale() : 1.0f;
  const float w = static_cast<float>(eng::screen_width()) / unit;
  const float h = static_cast<float>(eng::screen_height()) / unit;
  const eng::Vec3 at{w * 0.5f, h * _screen_Hi, 0};
  transform().set_position(at);
  eng::Object* tmpl = object().child(0);
  if (!tmpl || !tmpl->get_component<eng::Text>()) {
    eng::log_error("Text_Extrude on '", object().path(), "': child 0 must hold the layer text");
  } else {
    _txt_S.clear();
    for (int i = 0; i < _kol_Hi; ++i) {
      const eng::Vec3 p = at + eng::Vec3::up() * (h * 0.004f * static_cast<float>(i));
      eng::Object& layer = eng::scene().instantiate(*tmpl, p, eng::Quat::identity(), &object());
      _txt_S.push_back(layer.get_component<eng::Text>());
    }
    if (eng::Text* top = _txt_S.empty() ? nullptr : _txt_S.back().get())
      top->color = eng::Color::white();
    // The template only lends its look to the layers.
    tmpl->set_active(false);
  }
  object().set_active(false);
}

void Text_Extrude::update() {
  _t += eng::time().delta_time;
  const float s = _cur_Balans.evaluate(_t);
  transform().set_local_scale({s, s, s});
}

void Text_Extrude::fn_Txt(const std::string& _str) {
  object().set_active(true);
  for (const eng::Ref<eng::Text>& t : _txt_S) {
    if (eng::Text* text = t.get()) text->text = _str;
  }
}

}  // namespace ww
