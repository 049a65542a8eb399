/*
 * Lays out, draws and hit-tests trees of screen-space rectangles, and turns finger and mouse
 * releases into button clicks. A UiWorld service in the scene holds the canvases, which add and
 * remove themselves as they are enabled and disabled. Its begin_frame places the elements again if
 * the screen size changed, then compares the button under each press with the one under its
 * release. Drawing goes through a painter that turns canvas units into pixels, and hit testing
 * walks the same lists backwards, so what is drawn last is hit first.
 */
#include "platform/ui/ui.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "platform/input/input.h"
#include "platform/scene/scene.h"

namespace eng {

namespace {

class UiWorld : public Service {
 public:
  // Raw pointers in the order the canvases were enabled. Both draw and ui_raycast follow them
  // unchecked, so a canvas must leave the list before it dies; Canvas::on_disable takes it out.
  std::vector<Canvas*> canvases;
  Ref<Button> pressed;                                     // by mouse button 0
  std::vector<std::pair<int, Ref<Button>>> touch_pressed;  // by touch id
  int layout_w = 0, layout_h = 0;

  void begin_frame() override;
  void draw(Painter2D& p);
  // Active canvases, lower sort order first, then in the order they came.
  std::vector<Canvas*> sorted() const {
    std::vector<Canvas*> out(canvases);
    std::stable_sort(out.begin(), out.end(), [](const Canvas* a, const Canvas* b) {
      return a->sort_order < b->sort_order;
    });
    return out;
  }
};

UiWorld& ui_world(Scene& s) {
  install_ui(s);
  return *s.service<UiWorld>();
}

// Works in canvas units: at scale 0.5 the pixel (90, 160) is tested as (180, 320). The list is in
// drawing order, so going backwards appends the topmost hit first.
void hits_of(const Canvas& c, Vec2 screen_point, std::vector<Element*>& out) {
  const Vec2 p = screen_point * (1 / c.scale());
  const std::vector<Element*>& all = c.elements();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if ((*it)->raycast_target && (*it)->contains(p)) out.push_back(*it);
  }
}

float canvas_scale(const Component& c) {
  const Canvas* canvas = c.object().get_component_in_parent<Canvas>();
  return canvas ? canvas->scale() : 1.0f;
}

// Draws canvas units as screen pixels.
class ScaledPainter final : public Painter2D {
 public:
  ScaledPainter(Painter2D& out, float scale) : out_(out), s_(scale) {}
  void rect(Vec2 min, Vec2 max, Color color, const Texture* texture, Vec2 uv_min,
            Vec2 uv_max) override {
    out_.rect(min * s_, max * s_, color, texture, uv_min, uv_max);
  }
  void quad(const Vec2 corners[4], Color color, const Texture* texture,
            const Vec2 uvs[4]) override {
    out_.quad(scaled(corners).data(), color, texture, uvs);
  }
  void glyph(const Vec2 corners[4], Color color, const Texture& atlas, const Vec2 uvs[4],
             Color outline_color, float outline_reach) override {
    out_.glyph(scaled(corners).data(), color, atlas, uvs, outline_color, outline_reach);
  }

 private:
  std::array<Vec2, 4> scaled(const Vec2 corners[4]) const {
    return {corners[0] * s_, corners[1] * s_, corners[2] * s_, corners[3] * s_};
  }
  Painter2D& out_;
  float s_;
};

// Looks upwards from the element, so an image inside a button counts as that button. If the
// nearest button is disabled the result is null; the search does not go on to one further up.
Button* button_of(Element* e) {
  if (!e) return nullptr;
  Button* b = e->object().get_component_in_parent<Button>();
  return b && b->enabled() ? b : nullptr;
}

void UiWorld::begin_frame() {
  // Layout comes before the hit tests below, so presses are matched against positions for the new
  // screen size.
  if (layout_w != screen_width() || layout_h != screen_height()) {
    layout_w = screen_width();
    layout_h = screen_height();
    for (Canvas* c : sorted()) {
      for (Element* e : c->elements()) e->place();
    }
  }
  auto top_button = [](Vec2 p) {
    // Only the topmost element counts: if it belongs to no button, it blocks the buttons beneath
    // it.
    const auto hits = ui_raycast(p);
    return hits.empty() ? nullptr : button_of(hits.front());
  };
  Input& in = input();
  // A finger presses what it went down on and clicks it when it comes up over the same
  // button. The mouse clicks only while no finger is down: phones echo every touch as a mouse
  // press, which must not click a second time.
  for (const Touch& t : in.touches()) {
    auto it = std::find_if(touch_pressed.begin(), touch_pressed.end(),
                           [&](const auto& p) { return p.first == t.id; });
    if (t.phase == TouchPhase::Began) {
      if (it == touch_pressed.end()) it = touch_pressed.insert(it, {t.id, nullptr});
      // Null is stored when the finger lands on no button, so sliding onto one afterwards does not
      // click it.
      it->second = top_button(t.position);
    } else if (it != touch_pressed.end() &&
               (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled)) {
      Button* b = it->second.get();
      // The press is forgotten before click() runs authored calls; a canceled touch is forgotten
      // the same way but clicks nothing.
      touch_pressed.erase(it);
      if (b && t.phase == TouchPhase::Ended && top_button(t.position) == b) b->click();
    }
  }
  if (in.touch_count() > 0) {
    // Also drops a mouse press begun before the finger landed, so its later release finds null and
    // clicks nothing.
    pressed = nullptr;
    return;
  }
  // Down is handled before up, so a press and release within one frame still click.
  if (in.mouse_button_down(0)) pressed = top_button(in.mouse_position());
  if (in.mouse_button_up(0)) {
    Button* b = pressed.get();
    pressed = nullptr;
    if (b && top_button(in.mouse_position()) == b) b->click();
  }
}

void UiWorld::draw(Painter2D& screen) {
  for (Canvas* c : sorted()) {
    ScaledPainter p(screen, c->scale());
    for (Element* e : c->elements()) {
      // Dimming of a disabled button reaches everything under it.
      Color tint = Color::white();
      // Stops at the first non-interactable button, so nested ones dim once: white becomes 0.6
      // grey, not 0.36. The canvas's own object is still checked but nothing above it, so a button
      // around a nested canvas does not dim that canvas's elements.
      for (const Object* o = &e->object(); o; o = o->parent()) {
        if (const Button* b = o->get_component<Button>(); b && !b->interactable) {
          tint = {0.6f, 0.6f, 0.6f, 0.7f};
          break;
        }
        if (o == &c->object()) break;
      }
      e->draw(p, tint);
    }
  }
}

// The bottom left corner in the element's own space, where the pivot is the origin: size (100, 40)
// with pivot (0.5, 0) gives (-50, 0).
Vec2 local_min(const Element& e) {
  const Vec2 s = e.rect_size();
  return {-e.pivot.x * s.x, -e.pivot.y * s.y};
}

}  // namespace

std::string Canvas::validate() const {
  // Written as !(x >= 0) so that NaN is refused too. One side alone, such as (720, 0), fails the
  // second test.
  if (!(reference_size.x >= 0 && reference_size.y >= 0) ||
      (reference_size.x > 0) != (reference_size.y > 0)) {
    return "reference_size must be (0, 0) for none or a width and a height above 0";
  }
  if (!(safe_margin >= 0 && safe_margin < 0.5f)) {
    return "safe_margin must be a share of the screen's short side from 0 to below 0.5";
  }
  if (safe_margin > 0 && reference_size.x <= 0) {
    return "safe_margin needs a reference_size: the margin is kept on screens longer than it";
  }
  return "";
}

UiRect Canvas::safe_rect() const {
  const float w = static_cast<float>(screen_width()), h = static_cast<float>(screen_height());
  const float unit = 1 / scale();
  UiRect r{{0, 0}, Vec2{w, h} * unit};
  if (reference_size.x <= 0 || reference_size.y <= 0 || safe_margin <= 0) return r;
  const float ref_long = std::max(reference_size.x, reference_size.y),
              ref_short = std::min(reference_size.x, reference_size.y);
  const float shorter = std::min(w, h), longer = std::max(w, h);
  // Spare pixels at each end. For a 720x1280 reference on a 1080x2400 screen the reference shape
  // takes 1080 * 1280 / 720 = 1920, leaving (2400 - 1920) / 2 = 240. With safe_margin 0.1 the
  // inset is min(108, 240) = 108 pixels, or 72 units at scale 1.5.
  const float room = (longer - shorter * ref_long / ref_short) * 0.5f;
  if (room <= 0) return r;
  const float inset = std::min(safe_margin * shorter, room) * unit;
  if (h > w) {
    r.min.y += inset;
    r.max.y -= inset;
  } else {
    r.min.x += inset;
    r.max.x -= inset;
  }
  return r;
}

float Canvas::scale() const {
  if (reference_size.x <= 0 || reference_size.y <= 0) return 1;
  return std::min(static_cast<float>(screen_width()) / reference_size.x,
                  static_cast<float>(screen_height()) / reference_size.y);
}

// The list is rebuilt in place when the stamp reports a change, so the returned reference must not
// be held across code that alters the hierarchy and calls this again.
const std::vector<Element*>& Canvas::elements() const {
  Found& f = found_.value;
  if (!f.stamp.changed()) return f.elements;
  f.elements.clear();
  object().walk(
      [&](Object& o) {
        // A canvas inside this one draws its own elements, at its own order.
        if (o.get_component_in_parent<Canvas>() != this) return;
        for (Element* e : o.get_components<Element>()) {
          if (e->enabled()) f.elements.push_back(e);
        }
      },
      false);
  return f.elements;
}

void Canvas::on_enable() { ui_world(object().scene()).canvases.push_back(this); }

void Canvas::on_disable() {
  auto& list = ui_world(object().scene()).canvases;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void Element::fields(Fields& f) {
  f("size", size)("pivot", pivot)("color", color)("raycast_target", raycast_target)(
      "anchored", anchored)("anchor", anchor)("offset", offset)("stretch", stretch)("safe_area",
                                                                                    safe_area);
}

void Element::on_enable() { layout(); }

void Element::corners(Vec2 out[4]) const {
  const Vec2 lo = local_min(*this), hi = lo + rect_size();
  const Vec3 local[4] = {{lo.x, lo.y, 0}, {hi.x, lo.y, 0}, {hi.x, hi.y, 0}, {lo.x, hi.y, 0}};
  for (int i = 0; i < 4; ++i) {
    const Vec3 w = transform().transform_point(local[i]);
    out[i] = {w.x, w.y};
  }
}

// An upright box around the corners: a 100x100 element turned by 45 degrees gives about 141x141,
// and that is what its children's anchors measure.
UiRect Element::rect() const {
  Vec2 c[4];
  corners(c);
  UiRect r{c[0], c[0]};
  for (const Vec2& p : c) {
    r.min = {std::min(r.min.x, p.x), std::min(r.min.y, p.y)};
    r.max = {std::max(r.max.x, p.x), std::max(r.max.y, p.y)};
  }
  return r;
}

Vec2 Element::centre() const {
  const Vec2 mid = local_min(*this) + rect_size() * 0.5f;
  const Vec3 w = transform().transform_point({mid.x, mid.y, 0});
  return Vec2{w.x, w.y} * canvas_scale(*this);
}

// Takes the point into the element's own space, so a rotated element is tested by its true shape
// and not by rect(). Using the element's z keeps the point in its plane. Edges count as inside.
bool Element::contains(Vec2 p) const {
  const Vec3 l = transform().inverse_transform_point({p.x, p.y, transform().position().z});
  const Vec2 lo = local_min(*this), hi = lo + rect_size();
  return l.x >= lo.x && l.x <= hi.x && l.y >= lo.y && l.y <= hi.y;
}

void Element::layout() {
  object().walk(
      [](Object& o) {
        for (Element* e : o.get_components<Element>()) e->place();
      },
      false);
}

void Element::place() {
  if (!anchored) return;
  const Vec2 screen{static_cast<float>(screen_width()), static_cast<float>(screen_height())};
  UiRect parent{{0, 0}, screen * (1 / canvas_scale(*this))};
  for (Object* o = object().parent(); o; o = o->parent()) {
    if (const Element* e = o->get_component<Element>()) {
      parent = e->rect();
      break;
    }
  }
  if (safe_area) {
    if (const Canvas* c = object().get_component_in_parent<Canvas>()) {
      const UiRect safe = c->safe_rect();
      // The overlap of both rectangles, so an element under a small panel does not grow to the
      // whole safe area.
      parent = {{std::max(parent.min.x, safe.min.x), std::max(parent.min.y, safe.min.y)},
                {std::min(parent.max.x, safe.max.x), std::min(parent.max.y, safe.max.y)}};
    }
  }
  const Vec2 ps = parent.size();
  // Assigned, not added, so placing again gives the same size. Under a 720x1280 parent at (0, 0),
  // stretch (1, 0) with size (0, 80) gives 720x80, and anchor (1, 0) with offset (-20, 20) puts
  // the pivot at (700, 20).
  grown_ = Vec2::scale(stretch, ps);
  const Vec2 p = parent.min + Vec2::scale(anchor, ps) + offset;
  transform().set_position({p.x, p.y, transform().position().z});
}

void Element::draw(Painter2D& p, Color tint) const {
  if (color.a <= 0) return;
  Vec2 c[4];
  corners(c);
  const Vec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  p.quad(c, color * tint, nullptr, uv);
}

void Text::fields(Fields& f) {
  Element::fields(f);
  f("text", text)("font", font)("font_size", font_size)("alignment", alignment)(
      "outline_width", outline_width)("outline_color", outline_color);
}

std::string Text::validate() const {
  TextAnchor a;
  if (!parse_text_anchor(alignment, a)) {
    return "unknown alignment \"" + alignment + "\" (upper_left ... lower_right)";
  }
  if (!(outline_width >= 0)) {
    std::ostringstream m;
    m << "outline_width must be 0 (no outline) or more pixels, not " << outline_width;
    return m.str();
  }
  return "";
}

void Text::draw(Painter2D& p, Color tint) const {
  if (text.empty() || color.a <= 0) return;
  const Font* f = font ? font.get() : default_font().get();
  if (!f) return;
  TextAnchor a = TextAnchor::MiddleCenter;
  parse_text_anchor(alignment, a);
  // The anchors are read as three rows of three from the top left: value 0 puts the origin at the
  // left and top edges, value 8 (column 2, row 2) at the right and bottom edges.
  const int column = static_cast<int>(a) % 3, row = static_cast<int>(a) / 3;
  const Vec2 lo = local_min(*this), sz = rect_size();
  const Vec2 origin{lo.x + sz.x * 0.5f * column, lo.y + sz.y * (1 - 0.5f * row)};
  const Color c = color * tint;
  const Color oc = outline_color * tint;
  const float reach = f->outline_reach(outline_width, font_size);
  for (const GlyphQuad& g : f->layout(text, a)) {
    const Vec2 q0 = origin + g.min * font_size, q1 = origin + g.max * font_size;
    const Vec3 local[4] = {{q0.x, q0.y, 0}, {q1.x, q0.y, 0}, {q1.x, q1.y, 0}, {q0.x, q1.y, 0}};
    Vec2 corners[4];
    for (int i = 0; i < 4; ++i) {
      const Vec3 w = transform().transform_point(local[i]);
      corners[i] = {w.x, w.y};
    }
    const Vec2 uv[4] = {g.uv_min, {g.uv_max.x, g.uv_min.y}, g.uv_max, {g.uv_min.x, g.uv_max.y}};
    p.glyph(corners, c, f->atlas(), uv, oc, reach);
  }
}

void Image::fields(Fields& f) {
  Element::fields(f);
  f("texture", texture)("fill", fill);
}

void Image::draw(Painter2D& p, Color tint) const {
  const float t = std::clamp(fill, 0.0f, 1.0f);
  if (color.a <= 0 || t <= 0) return;
  const Vec2 lo = local_min(*this), sz = rect_size();
  // Fill cuts the quad and the u coordinate alike, so the texture is cropped and not squeezed: 200
  // wide at fill 0.25 draws 50 units with u from 0 to 0.25. contains() still tests the full width.
  const Vec2 hi{lo.x + sz.x * t, lo.y + sz.y};
  const Vec3 local[4] = {{lo.x, lo.y, 0}, {hi.x, lo.y, 0}, {hi.x, hi.y, 0}, {lo.x, hi.y, 0}};
  Vec2 c[4];
  for (int i = 0; i < 4; ++i) {
    const Vec3 w = transform().transform_point(local[i]);
    c[i] = {w.x, w.y};
  }
  const Vec2 uv[4] = {{0, 0}, {t, 0}, {t, 1}, {0, 1}};
  p.quad(c, color * tint, texture ? texture.get() : nullptr, uv);
}

void Button::fields(Fields& f) {
  Image::fields(f);
  f("interactable", interactable)("on_click", on_click);
}

void Button::click() {
  // button_of lets a button through that is not interactable, so it still blocks what lies
  // beneath; the click is refused here.
  if (interactable && is_active_and_enabled()) on_click.invoke();
}

std::vector<Element*> ui_raycast(Vec2 point) {
  std::vector<Element*> out;
  if (!Scene::exists()) return out;
  UiWorld* w = Scene::current().service<UiWorld>();
  if (!w) return out;
  const auto canvases = w->sorted();
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) hits_of(**it, point, out);
  return out;
}

void HitTester::raycast(const PointerEvent& e, std::vector<UiHit>& results) const {
  // A tester under no canvas covers the whole interface.
  const Canvas* c = object().get_component_in_parent<Canvas>();
  std::vector<Element*> hits;
  if (c) {
    hits_of(*c, e.position, hits);
  } else {
    hits = ui_raycast(e.position);
  }
  for (Element* h : hits) results.push_back({h});
}

void install_ui(Scene& scene) {
  // Canvas::on_enable gets here through ui_world every time, so a repeat must change nothing.
  if (scene.service<UiWorld>()) return;
  install_input(scene);
  UiWorld& w = scene.add_service<UiWorld>();
  set_overlay(scene, [&w](Painter2D& p) { w.draw(p); });
  // Captures nothing and asks for Scene::current() at each call, so it follows a change of scene.
  // On failure centre is left as it was and error says why.
  set_click_resolver([](std::string_view path, Vec2& centre, std::string& error) {
    Object* o = Scene::current().find(path);
    if (!o) {
      error = "no object at \"" + std::string(path) + "\"";
      return false;
    }
    const Element* e = o->get_component<Element>();
    if (!e) {
      error = "\"" + std::string(path) + "\" is not an interface element";
      return false;
    }
    centre = e->centre();
    return true;
  });
}

void register_ui_types() {
  static bool done = false;
  if (done) return;
  done = true;
  register_render_types();
  register_component<Canvas>("Canvas");
  register_component<Element>("Element");
  register_component<Text>("Text");
  register_component<Image>("Image");
  register_component<Button>("Button");
  register_component<HitTester>("HitTester");
}

}  // namespace eng
