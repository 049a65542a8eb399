#pragma once

// The screen-space interface. A Canvas object sits at the origin and its descendants' world
// positions are canvas units: screen pixels (origin bottom left, y up, as the input reports
// them) divided by the canvas's scale. A canvas with a reference size scales so that a
// rectangle of that size just fits the screen (a canvas authored for 720x1280 draws at half
// size on 360x640); without one a unit is a pixel. Every interface element is a rectangle of
// `size` units (times the object's scale) around its pivot, which is the object's position.
// Elements are drawn over the world, canvas by canvas (lower sort order first), then parent
// before children and siblings in order, so later ones lie on top.
//
// Anchors: an element with `anchored` set is placed, when it becomes active and whenever the
// screen size changes, with its pivot at parent rectangle min + anchor × parent size + offset,
// and its size grown by stretch × parent size (stretch (1, 1) with size (0, 0) fills the
// parent). The parent rectangle is the nearest ancestor element's, or the whole screen in
// canvas units.
//
// Safe area: phones longer than the canvas's reference shape have rounded corners and a camera
// notch at the ends of their long side. Such a canvas keeps `safe_margin` of the screen's short
// side clear at both ends of the long side (never more than the room the screen has beyond the
// reference shape, so a phone of that shape loses nothing). An element with `safe_area` set
// measures its anchors within that safe rectangle.

#include <string>
#include <vector>

#include "platform/render/render.h"
#include "platform/scene/event.h"
#include "platform/scene/found.h"
#include "platform/scene/fwd.h"
#include "platform/scene/object.h"
#include "platform/scene/service.h"

namespace eng {

class Element;

struct UiRect {
  Vec2 min, max;
  bool contains(Vec2 p) const {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
  }
  Vec2 size() const { return max - min; }
  Vec2 centre() const { return (min + max) * 0.5f; }
};

class Canvas : public Component {
 public:
  int sort_order = 0;
  Vec2 reference_size;    // (0, 0): no scaling
  float safe_margin = 0;  // a share of the screen's short side; needs a reference size

  void fields(Fields& f) override {
    f("sort_order", sort_order)("reference_size", reference_size)("safe_margin", safe_margin);
  }
  std::string validate() const override;
  // Screen pixels per canvas unit.
  float scale() const;
  // The screen in canvas units, less the margins kept clear on a screen longer than the
  // reference shape.
  UiRect safe_rect() const;
  void on_enable() override;
  void on_disable() override;
  // The enabled elements under the canvas (not under a canvas inside it) that are active in the
  // scene, in drawing order; the list is kept until the hierarchy changes.
  const std::vector<Element*>& elements() const;

 private:
  struct Found {
    std::vector<Element*> elements;
    HierarchyStamp stamp;
  };
  mutable Local<Found> found_;
};

// A plain rectangle; the base of text, images and buttons, and a container for layouts.
class Element : public Component {
 public:
  Vec2 size{100, 100};
  Vec2 pivot{0.5f, 0.5f};
  Color color = Color::white();
  bool raycast_target = true;
  bool anchored = false;
  Vec2 anchor{0.5f, 0.5f};
  Vec2 offset;
  Vec2 stretch;
  bool safe_area = false;  // anchors measure within the canvas's safe rectangle

  void fields(Fields& f) override;
  void on_enable() override;

  // The rectangle around the element's corners, in canvas units.
  UiRect rect() const;
  // The middle of the element in screen pixels: where a click on it lands.
  Vec2 centre() const;
  bool contains(Vec2 canvas_point) const;
  // Places the element by its anchor (nothing when not anchored), then every active element
  // under it, since their anchors measure from the rectangles above them.
  void layout();
  // Places this element only; its parent's rectangle must already be placed.
  void place();
  // The four corners in canvas units, counter-clockwise from the bottom left.
  void corners(Vec2 out[4]) const;
  // The size with what the anchors' stretch added, before the object's scale.
  Vec2 rect_size() const { return size + grown_; }

  virtual void draw(Painter2D& p, Color tint) const;

 private:
  Vec2 grown_;
};

class Text : public Element {
 public:
  std::string text;
  Asset<Font> font;
  float font_size = 32;  // line height in pixels
  std::string alignment = "middle_center";
  // A band this many pixels wide around the glyphs, drawn behind them; 0 for none. Wide bands
  // stop at about a seventh of the line height.
  float outline_width = 0;
  Color outline_color = Color::black();

  Text() { raycast_target = false; }
  void fields(Fields& f) override;
  std::string validate() const override;
  void draw(Painter2D& p, Color tint) const override;
};

class Image : public Element {
 public:
  Asset<Texture> texture;  // none for plain colour; a render texture shows what its camera sees
  float fill = 1;          // shown fraction, from the left

  void fields(Fields& f) override;
  void draw(Painter2D& p, Color tint) const override;
};

// An image that runs its authored calls when clicked: a finger, or mouse button 0 while no
// finger is down, goes down and comes up over it (nothing on top of it). A
// button that is not interactable looks dimmed, with everything under it, and ignores clicks.
class Button : public Image {
 public:
  bool interactable = true;
  Event on_click;

  void fields(Fields& f) override;
  // Runs the bindings when the button is interactable and active.
  void click();
};

struct PointerEvent {
  Vec2 position;
};
struct UiHit {
  Ref<Element> element;
};

// Every raycast-target element of every active canvas under a screen point, topmost first.
std::vector<Element*> ui_raycast(Vec2 screen_point);

// The hit tester of the canvas it sits on (or above); under no canvas, of every canvas.
class HitTester : public Component {
 public:
  // Appends the elements of this tester's canvas under the pointer, topmost first.
  void raycast(const PointerEvent& e, std::vector<UiHit>& results) const;
};

// Adds the interface service: layout on screen size changes, clicks from touches and mouse
// button 0, and the drawing over the world (idempotent; installs input first).
void install_ui(Scene& scene);
void register_ui_types();

}  // namespace eng
