/*
 * Exercises the interface layer against a real scene: hit testing, clicks, anchored layout, and
 * drawing read back as pixels. The main fixture sets a 720 by 1280 screen and makes one canvas;
 * tests add elements to it, then query the hits directly or feed input events and step frames
 * until the bindings run. Input and screen size are reached through free functions, not through
 * the fixture, so a test that resizes the screen relies on the next SetUp to set it back. Tests
 * that draw open a headless display and skip where no context can be made.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/content/content.h"
#include "platform/input/input.h"
#include "platform/scene/scene.h"
#include "platform/ui/ui.h"

namespace eng {
namespace {

using K = InputEvent::Kind;

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    register_ui_types();
    set_screen_size(720, 1280);
    install_ui(scene_);
    canvas_ = &scene_.create("Canvas");
    canvas_->add_component<Canvas>();
  }
  template <class T = Element>
  T& element(const char* name, Vec2 pos, Vec2 size, Object* parent = nullptr) {
    // Leaving out the parent puts the object under the fixture's canvas. The position given here
    // holds while `anchored` is off; tests that turn it on pass {0, 0} and let anchor and offset
    // place the element.
    Object& o = scene_.create(name, parent ? parent : canvas_);
    o.transform().set_position({pos.x, pos.y, 0});
    T& e = o.add_component<T>();
    e.size = size;
    return e;
  }
  void click_at(Vec2 p) {
    // Press and release are fed in separate frames, so the press has been handled before the
    // release arrives.
    input().feed({K::MouseDown, 0, p, {}});
    scene_.frame(0.016f);
    input().feed({K::MouseUp, 0, p, {}});
    scene_.frame(0.016f);
  }
  std::vector<std::string> names_at(Vec2 p) {
    std::vector<std::string> out;
    // Keeps the order of the hits, topmost first, so that tests can compare stacking as a list of
    // names.
    for (Element* e : ui_raycast(p)) out.push_back(e->object().name());
    return out;
  }
  // A headless display of w x h pixels; null, with the reason, where no context can be made.
  static std::unique_ptr<Display> open_display(int w, int h, std::string& error) {
    DisplayOptions o;
    o.headless = true;
    o.width = w;
    o.height = h;
    return Display::open(o, error);
  }

  Scene scene_;
  // Points to an object made in `scene_`, so it is valid for as long as the scene and that object
  // are.
  Object* canvas_ = nullptr;
};

TEST_F(UiTest, HitTestingReturnsTargetsTopmostFirst) {
  element("Panel", {360, 640}, {400, 400});
  Element& button = element<Button>("Button", {360, 640}, {200, 100});
  element<Text>("Label", {0, 0}, {200, 100}, &button.object()).text = "Go";
  Element& overlay = element("Veil", {360, 640}, {720, 1280});
  overlay.raycast_target = false;
  element("Later", {700, 20}, {10, 10});

  // Veil covers the whole screen and was made after Button, yet it is missing here because it is
  // not a raycast target.
  EXPECT_EQ(names_at({360, 640}), (std::vector<std::string>{"Button", "Panel"}));
  // Panel spans x 160 to 560 and y 440 to 840, while Button spans 260 to 460 and 590 to 690, so
  // this point is on Panel alone.
  EXPECT_EQ(names_at({200, 500}), (std::vector<std::string>{"Panel"}));
  EXPECT_TRUE(names_at({10, 10}).empty());

  // A canvas with a higher sort order lies on top; inactive objects are not hit.
  Object& top = scene_.create("Top");
  top.add_component<Canvas>().sort_order = 5;
  element("Popup", {360, 640}, {50, 50}, &top);
  EXPECT_EQ(names_at({360, 640}), (std::vector<std::string>{"Popup", "Button", "Panel"}));
  button.object().set_active(false);
  EXPECT_EQ(names_at({360, 640}), (std::vector<std::string>{"Popup", "Panel"}));

  // The hit tester sees its own canvas only.
  HitTester& tester = canvas_->add_component<HitTester>();
  std::vector<UiHit> hits;
  tester.raycast({{360, 640}}, hits);
  // Popup belongs to the other canvas and Button is inactive, which leaves Panel.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].element->object().name(), "Panel");
  // One under no canvas sees them all, topmost first.
  HitTester& everywhere = scene_.create("Pointer").add_component<HitTester>();
  hits.clear();
  everywhere.raycast({{360, 640}}, hits);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].element->object().name(), "Popup");
}

TEST_F(UiTest, HitTestingFollowsEveryChangeOfTheInterface) {
  Element& panel = element("Panel", {360, 640}, {400, 400});
  Object& elsewhere = scene_.create("Elsewhere");
  using Names = std::vector<std::string>;
  EXPECT_EQ(names_at({360, 640}), Names{"Panel"});
  // Each change comes after a hit test that found the interface as it was.
  struct Step {
    const char* what;
    std::function<void()> change;
    Names hit;
  };
  // Filled in by the first step and used by the later ones through the reference capture, so the
  // steps depend on running in order.
  Element* button = nullptr;
  const Step steps[] = {
      {"an element made",
       [&] {
         button = &element<Button>("Button", {360, 640}, {50, 50});
       },
       {"Button", "Panel"}},
      {"its component disabled", [&] { button->set_enabled(false); }, {"Panel"}},
      {"enabled again", [&] { button->set_enabled(true); }, {"Button", "Panel"}},
      {"its object switched off", [&] { button->object().set_active(false); }, {"Panel"}},
      {"switched on", [&] { button->object().set_active(true); }, {"Button", "Panel"}},
      {"moved out of the canvas", [&] { button->object().set_parent(&elsewhere); }, {"Panel"}},
      {"moved back under the panel",
       [&] { button->object().set_parent(&panel.object()); },
       {"Button", "Panel"}},
      {"an element added to an object there",
       [&] {
         Object& o = scene_.create("Plain", canvas_);
         o.transform().set_position({360, 640, 0});
         o.add_component<Element>().size = {10, 10};
       },
       {"Plain", "Button", "Panel"}},
      {"no longer a target", [&] { panel.raycast_target = false; }, {"Plain", "Button"}},
      {"a component destroyed",
       [&] {
         // Destruction is given a frame to take effect. The steps that only switch, move or add
         // something are checked with no frame in between.
         scene_.destroy(*button);
         scene_.frame(0.016f);
       },
       {"Plain"}},
      {"an object destroyed",
       [&] {
         // Nothing is left to hit after this: Panel still exists, but an earlier step stopped it
         // being a target.
         scene_.destroy(*scene_.find("Canvas/Plain"));
         scene_.frame(0.016f);
       },
       {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(names_at({360, 640}), step.hit);
  }
}

TEST_F(UiTest, ScaledAndRotatedElementsHitWhereTheyAreDrawn) {
  Element& e = element("Bar", {100, 100}, {100, 20});
  e.object().transform().set_local_scale({2, 1, 1});
  // Doubled in width about its centre at 100, the bar spans x 0 to 200. Unscaled it would end at
  // 150 and miss this point.
  EXPECT_EQ(names_at({195, 100}), std::vector<std::string>{"Bar"});
  e.object().transform().set_euler_angles({0, 0, 90});
  // Turned a quarter, the bar spans x 90 to 110 and y 0 to 200, so the old point misses and (100,
  // 190) hits.
  EXPECT_TRUE(names_at({195, 100}).empty());
  EXPECT_EQ(names_at({100, 190}), std::vector<std::string>{"Bar"});
}

TEST_F(UiTest, ClicksRunBindingsAndADisabledButtonIgnoresThem) {
  Object& target = scene_.create("Target");
  Button& b = element<Button>("Close", {100, 100}, {80, 40});
  // The binding switches Target off, so Target's active state tells whether a click got through.
  b.on_click.calls.push_back({Ref<Object>(target), "", "set_active", "false"});
  Text& label = element<Text>("Label", {0, 0}, {80, 40}, &b.object());
  label.raycast_target = true;  // a click on the label is a click on its button

  // The disabled case comes first because a click that runs leaves Target off for the rest of the
  // test.
  b.interactable = false;
  click_at({100, 100});
  EXPECT_TRUE(target.active_self());

  b.interactable = true;
  // Pressed on the button but released elsewhere: no click.
  input().feed({K::MouseDown, 0, {100, 100}, {}});
  scene_.frame(0.016f);
  input().feed({K::MouseUp, 0, {400, 400}, {}});
  scene_.frame(0.016f);
  EXPECT_TRUE(target.active_self());

  // Off the centre but inside the button, which spans x 60 to 140 and y 80 to 120.
  click_at({110, 105});
  EXPECT_FALSE(target.active_self());
}

class ClickCounter : public Component {
 public:
  // A count shows a binding that ran twice; switching an object off would look the same after one
  // run or two.
  int clicks = 0;
  void count() { ++clicks; }
};

TEST_F(UiTest, AFingerClicksWhatItWentDownAndCameUpOnOnce) {
  // The binding below names its component and operation by string, so both are registered before
  // any click can look them up.
  register_component<ClickCounter>("ClickCounter");
  register_operation("count", &ClickCounter::count);
  Object& target = scene_.create("Target");
  ClickCounter& counter = target.add_component<ClickCounter>();
  Button& b = element<Button>("Play", {100, 100}, {80, 40});
  b.on_click.calls.push_back({Ref<Object>(target), "ClickCounter", "count", ""});
  struct Case {
    Vec2 down, up;
    bool mouse_echo;  // a phone reports the touch as a mouse press too
    int clicks;
  };
  const Case cases[] = {
      {{100, 100}, {110, 105}, false, 1},
      {{100, 100}, {110, 105}, true, 1},
      {{100, 100}, {400, 400}, false, 0},  // slid off before lifting
      {{400, 400}, {100, 100}, false, 0},  // went down elsewhere
  };
  for (const Case& c : cases) {
    // The cases share one counter and one button, so each starts again from zero.
    counter.clicks = 0;
    input().feed({K::TouchDown, 3, c.down, {}});
    // The echo repeats the touch as mouse button 0 at the same point in the same frame; the second
    // case still expects one click, not two.
    if (c.mouse_echo) input().feed({K::MouseDown, 0, c.down, {}});
    scene_.frame(0.016f);
    input().feed({K::TouchUp, 3, c.up, {}});
    if (c.mouse_echo) input().feed({K::MouseUp, 0, c.up, {}});
    scene_.frame(0.016f);
    // One more frame after the lift gives a late second click the chance to show up in the count.
    scene_.frame(0.016f);
    EXPECT_EQ(counter.clicks, c.clicks) << c.down.x << " to " << c.up.x;
  }
}

// A canvas authored for 720x1280 keeps its layout in its own units on a smaller screen, where
// clicks land on the scaled-down elements.
TEST_F(UiTest, AReferenceSizeScalesTheCanvasToFitTheScreen) {
  Canvas& c = *canvas_->get_component<Canvas>();
  c.reference_size = {720, 1280};
  Object& target = scene_.create("Target");
  Button& b = element<Button>("Buy", {0, 0}, {200, 100});
  b.anchor = {1, 1};
  b.offset = {-100, -50};
  b.anchored = true;
  b.on_click.calls.push_back({Ref<Object>(target), "", "set_active", "false"});
  set_screen_size(360, 640);
  scene_.frame(0.016f);
  EXPECT_FLOAT_EQ(c.scale(), 0.5f);
  // The anchor is the corner (720, 1280), so the offset puts the centre at (620, 1230); taking off
  // half the size, (100, 50), gives this minimum. Halved by the scale, the same centre is (310,
  // 615) in pixels.
  EXPECT_EQ(b.rect().min, (Vec2{520, 1180})) << "in canvas units, as on the reference screen";
  EXPECT_EQ(b.centre(), (Vec2{310, 615})) << "in screen pixels";
  EXPECT_EQ(names_at({310, 615}), (std::vector<std::string>{"Buy"}));
  EXPECT_TRUE(names_at({620, 1230}).empty()) << "the unscaled spot is off the screen's button";
  click_at(b.centre());
  EXPECT_FALSE(target.active_self());

  // A wider screen than the reference fits by height.
  set_screen_size(1440, 1280);
  scene_.frame(0.016f);
  // The scale is the smaller of 1440 / 720 = 2 and 1280 / 1280 = 1. At scale 1 the canvas is 1440
  // units wide, so the centre's x is 1440 - 100 = 1340.
  EXPECT_FLOAT_EQ(c.scale(), 1.0f);
  EXPECT_EQ(b.centre(), (Vec2{1340, 1230}));
}

// On a phone longer than the reference shape, a safe-area element keeps the margin from the ends
// of the long side; a phone of the reference shape, or a wider one, loses nothing.
TEST_F(UiTest, ASafeAreaElementKeepsClearOfTheEndsOfALongScreen) {
  Canvas& c = *canvas_->get_component<Canvas>();
  c.reference_size = {720, 1280};
  // A fraction of the screen's short side: on a 1080-pixel side it asks for 108 pixels.
  c.safe_margin = 0.1f;
  Element& top = element("Top", {0, 0}, {100, 50});
  top.anchor = {1, 1};
  top.offset = {-60, -30};
  top.anchored = true;
  top.safe_area = true;
  Element& fill = element("Fill", {0, 0}, {0, 0});
  fill.stretch = {1, 1};
  fill.anchored = true;
  struct Case {
    int w, h;
    // The smaller of the margin and half the length beyond the reference shape. At 1080x2400 the
    // reference shape is 1920 long, leaving 240 at each end, so the margin of 108 holds. At
    // 720x1300 just 10 are left at each end, less than the margin of 72, so the inset is 10.
    float inset_px;  // at each end of the long side
  };
  const Case cases[] = {
      {720, 1280, 0},     // the reference shape
      {1536, 2048, 0},    // wider than it
      {1080, 2400, 108},  // a tenth of the short side
      {720, 1300, 10},    // only the room beyond the reference shape
      {2400, 1080, 108},  // turned: the ends are left and right
      {1280, 720, 0},     // turned, the reference shape
  };
  for (const Case& k : cases) {
    set_screen_size(k.w, k.h);
    scene_.frame(0.016f);
    const float s = c.scale(), w = static_cast<float>(k.w), h = static_cast<float>(k.h);
    const bool tall = k.h > k.w;
    // Offsets are in canvas units and scale with `s`, while the inset is already in pixels and
    // applies along the long side alone. For 1080x2400, `s` is 1.5 and the result is (1080 - 90,
    // 2400 - 45 - 108) = (990, 2247).
    const Vec2 expected{w - 60 * s - (tall ? 0 : k.inset_px), h - 30 * s - (tall ? k.inset_px : 0)};
    EXPECT_NEAR(top.centre().x, expected.x, 0.01f) << k.w << "x" << k.h;
    EXPECT_NEAR(top.centre().y, expected.y, 0.01f) << k.w << "x" << k.h;
    // rect() is in canvas units, so it is multiplied by the scale before it is compared with the
    // pixel height.
    EXPECT_NEAR(fill.rect().max.y * s, h, 0.01f) << "a filler still fills the screen";
  }
  // The reference size is still valid here, so the margin alone makes validate() complain.
  c.safe_margin = 0.6f;
  EXPECT_NE(c.validate(), "");
  c.safe_margin = 0.1f;
  c.reference_size = {};
  EXPECT_NE(c.validate(), "") << "a margin without a reference shape to exceed";
}

TEST_F(UiTest, AReferenceSizeNeedsAWidthAndAHeight) {
  Canvas& c = *canvas_->get_component<Canvas>();
  for (Vec2 bad : {Vec2{720, 0}, Vec2{-720, 1280}, Vec2{0, 1280}}) {
    c.reference_size = bad;
    EXPECT_NE(c.validate(), "") << bad.x << " x " << bad.y;
  }
  // Both zero means no reference size at all: that is valid, and a canvas unit is then one pixel.
  // One zero or a negative side is an error.
  c.reference_size = {};
  EXPECT_EQ(c.validate(), "");
  EXPECT_FLOAT_EQ(c.scale(), 1.0f);
}

TEST_F(UiTest, ButtonUnderAnotherElementIsNotClicked) {
  Object& target = scene_.create("Target");
  Button& b = element<Button>("Buy", {100, 100}, {80, 40});
  b.on_click.calls.push_back({Ref<Object>(target), "", "set_active", "false"});
  // Made after the button and larger than it, Cover lies on top and takes the click, though it has
  // no binding of its own.
  element("Cover", {100, 100}, {200, 200});
  click_at({100, 100});
  EXPECT_TRUE(target.active_self());
}

TEST_F(UiTest, AnchorsPlaceElementsOnAnyScreen) {
  Element& corner = element("Score", {0, 0}, {100, 50});
  corner.anchor = {1, 1};
  corner.offset = {-60, -30};
  corner.anchored = true;
  // With a stretch of 1 on both axes and a size of zero, the element takes exactly its parent's
  // rectangle.
  Element& fill = element("Screen", {0, 0}, {0, 0});
  fill.anchor = {0.5f, 0.5f};
  fill.stretch = {1, 1};
  fill.anchored = true;
  Element& child = element("Badge", {0, 0}, {10, 10}, &fill.object());
  child.anchor = {0, 0};
  // Measured from the minimum corner of Screen, its parent, so Screen has to be laid out before
  // Badge can be.
  child.offset = {5, 5};
  child.anchored = true;
  scene_.frame(0.016f);
  EXPECT_EQ(corner.centre(), (Vec2{660, 1250}));
  EXPECT_EQ(fill.rect().min, (Vec2{0, 0}));
  EXPECT_EQ(fill.rect().max, (Vec2{720, 1280}));
  EXPECT_EQ(child.centre(), (Vec2{5, 5}));

  set_screen_size(1080, 1920);
  scene_.frame(0.016f);
  // This canvas has no reference size, so it grows with the screen: 1080 - 60 and 1920 - 30.
  EXPECT_EQ(corner.centre(), (Vec2{1020, 1890}));
  EXPECT_EQ(fill.rect().max, (Vec2{1080, 1920}));
  EXPECT_EQ(fill.size, (Vec2{0, 0}));  // the authored size stays as it was
}

// Switches a screen off and on when it wakes, as a screen manager does, before the holder of
// the screens has been placed.
class ScreenSwitcher : public Component {
 public:
  void awake() override {
    // Relies on the shape built in the test below: the first child is Screens, and its first child
    // is Screen. Neither pointer is checked, so both objects have to be there before this wakes.
    Object* screen = object().child(0)->child(0);
    screen->set_active(false);
    screen->set_active(true);
  }
};

TEST_F(UiTest, ACopyMadeLaterIsLaidOutAsTheFirstCopy) {
  register_component<ScreenSwitcher>("ScreenSwitcher");
  Object& hud = scene_.create_template("HUD");
  hud.add_component<Canvas>().reference_size = {720, 1280};
  hud.add_component<ScreenSwitcher>();
  auto anchored = [&](const char* name, Object& parent, Vec2 anchor, Vec2 offset, Vec2 stretch) {
    Object& o = scene_.create(name, &parent);
    Element& e = o.add_component<Element>();
    // A stretched element gets its size from its parent, so its own is zero; the others are 100 by
    // 40. Just the x stretch is looked at, which is enough because callers stretch both axes or
    // neither.
    e.size = stretch.x > 0 ? Vec2{0, 0} : Vec2{100, 40};
    e.anchored = true;
    e.anchor = anchor;
    e.offset = offset;
    e.stretch = stretch;
    return &o;
  };
  Object* holder = anchored("Screens", hud, {0.5f, 0.5f}, {}, {1, 1});
  Object* screen = anchored("Screen", *holder, {0.5f, 0.5f}, {}, {1, 1});
  anchored("Title", *screen, {0, 1}, {80, -40}, {});
  anchored("Balance", *screen, {1, 1}, {-80, -40}, {});
  Object* panel = anchored("Panel", *screen, {0.5f, 0}, {0, 200}, {});
  anchored("Close", *panel, {1, 0.5f}, {0, 0}, {});

  auto rects = [&](Object& copy) {
    std::vector<std::pair<std::string, UiRect>> out;
    // The root has a canvas but no element, so it adds no entry. The rest come parents first:
    // Screens, Screen, Title, Balance, Panel, Close. The indices below depend on that order.
    copy.walk([&](Object& o) {
      if (const Element* e = o.get_component<Element>()) out.push_back({o.name(), e->rect()});
    });
    return out;
  };
  set_screen_size(360, 640);
  Object& first = scene_.instantiate(hud);
  scene_.frame(0.016f);  // the first frame lays out what the screen size did not
  const auto expected = rects(first);
  ASSERT_EQ(expected.size(), 6u);
  // Title's centre is (0 + 80, 1280 - 40) = (80, 1240), less half of 100 by 40.
  EXPECT_EQ(expected[2].second.min, (Vec2{30, 1220}));
  EXPECT_EQ(expected[3].second.max, (Vec2{690, 1260}));
  // Close hangs on the middle of Panel's right edge. Panel is centred at (360, 200) and 100 wide,
  // so Close is centred at (410, 200).
  EXPECT_EQ(expected[5].second.min, (Vec2{360, 180}));

  scene_.destroy(first);
  scene_.frame(0.016f);
  Object& again = scene_.instantiate(hud);
  // No frame is stepped after this copy is made, unlike the first one, so its layout has to be
  // complete as soon as instantiate() returns.
  const auto now = rects(again);
  ASSERT_EQ(now.size(), expected.size());
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_EQ(now[i].second.min, expected[i].second.min) << now[i].first;
    EXPECT_EQ(now[i].second.max, expected[i].second.max) << now[i].first;
  }
}

TEST_F(UiTest, ScriptedClickFindsTheElementByPath) {
  Object& target = scene_.create("Target");
  Button& b = element<Button>("Help", {300, 200}, {80, 40});
  b.on_click.calls.push_back({Ref<Object>(target), "", "set_active", "false"});
  std::string error;
  auto script = parse_input_script("s.json", R"([{"frame": 0, "click": "Canvas/Help"}])", error);
  ASSERT_TRUE(script) << error;
  play_input_script(scene_, *script);
  // The scripted click takes two frames: after the first the pointer is on the button's centre,
  // and after the second the binding has run.
  scene_.frame(0.016f);
  EXPECT_FLOAT_EQ(input().mouse_position().x, 300);
  scene_.frame(0.016f);
  EXPECT_FALSE(target.active_self());
}

// ---- Drawn over the world ---------------------------------------------------------------

TEST_F(UiTest, InterfaceDrawsOverTheWorldAndDimsDisabledButtons) {
  std::string error;
  auto display = open_display(200, 300, error);
  if (!display) GTEST_SKIP() << "no OpenGL context can be made here: " << error;
  Object& cam = scene_.create("Camera");
  // A blue background shares no channel with the red and green elements, so each probe below can
  // tell them apart.
  cam.add_component<Camera>().clear_color = {0, 0, 1, 1};

  Image& red = element<Image>("Red", {50, 50}, {60, 60});
  red.color = {1, 0, 0, 1};
  Button& on = element<Button>("On", {150, 50}, {60, 60});
  on.color = {0, 1, 0, 1};
  Button& off = element<Button>("Off", {150, 150}, {60, 60});
  off.color = {0, 1, 0, 1};
  off.interactable = false;
  Image& half = element<Image>("Bar", {100, 250}, {100, 20});
  // The bar spans x 50 to 150, so a half fill ends at 100; the probes at 60 and 140 fall on either
  // side of that.
  half.fill = 0.5f;
  Text& t = element<Text>("Title", {100, 200}, {180, 40});
  t.text = "LEVEL 1";
  t.font_size = 30;
  t.color = {1, 1, 0, 1};

  display->render(scene_);
  const auto px = display->read_pixels();
  auto at = [&](int x, int y) {
    // Four bytes a pixel in rows of 200, with row 0 at interface y 0, so element positions index
    // the pixels directly. Alpha is not read but set to 1.
    const uint8_t* p = &px[(static_cast<size_t>(y) * 200 + x) * 4];
    return Color{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1};
  };
  EXPECT_GT(at(50, 50).r, 0.95f);
  EXPECT_LT(at(50, 50).b, 0.05f);
  EXPECT_LT(at(10, 10).r, 0.05f);  // the camera's clear colour around it
  EXPECT_GT(at(10, 10).b, 0.95f);
  EXPECT_GT(at(150, 50).g, 0.95f);
  EXPECT_LT(at(150, 150).g, 0.6f);  // dimmed
  EXPECT_GT(at(150, 150).g, 0.2f);
  EXPECT_GT(at(60, 250).r, 0.95f);  // left half of the bar is filled
  EXPECT_LT(at(140, 250).r, 0.05f);
  // Counts yellow pixels, where red and green are both high, inside the title's box. The lower
  // bound rules out missing text; the upper one, 80% of 160 x 30 = 3840, rules out solid blocks in
  // place of letters.
  int glyph = 0;
  for (int y = 185; y < 215; ++y) {
    for (int x = 20; x < 180; ++x) glyph += at(x, y).r > 0.5f && at(x, y).g > 0.5f;
  }
  EXPECT_GT(glyph, 100);
  EXPECT_LT(glyph, 160 * 30 * 8 / 10);
}

TEST_F(UiTest, ACanvasInsideAnotherDrawsItsElementsOnceAtItsOwnOrder) {
  Object& inner = scene_.create("Inner", canvas_);
  inner.add_component<Canvas>().sort_order = 2;
  Image& veil = element<Image>("Veil", {50, 50}, {60, 60}, &inner);
  veil.color = {0, 0, 0, 0.5f};
  Element& outer = element("Outer", {150, 150}, {60, 60});
  // An element belongs to the nearest canvas above it, so the outer canvas must not list Veil
  // although Veil is also its descendant.
  EXPECT_EQ(canvas_->get_component<Canvas>()->elements(), std::vector<Element*>{&outer});
  EXPECT_EQ(inner.get_component<Canvas>()->elements(), std::vector<Element*>{&veil});
  EXPECT_EQ(names_at({50, 50}), std::vector<std::string>{"Veil"});

  std::string error;
  auto display = open_display(200, 300, error);
  if (!display) GTEST_SKIP() << "no OpenGL context can be made here: " << error;
  scene_.create("Camera").add_component<Camera>().clear_color = {1, 1, 1, 1};
  display->render(scene_);
  const auto px = display->read_pixels();
  // Drawn twice, half black over white would leave a quarter of the white.
  EXPECT_NEAR(px[size_t{50 * 200 + 50} * 4] / 255.0f, 0.5f, 0.02f);
}

// ---- Text look ---------------------------------------------------------------------------

TEST(TextFields, OutlineWidthMustNotBeNegative) {
  // Made without an object or a scene: validate() looks at the component's own fields.
  Text t;
  EXPECT_EQ(t.validate(), "");
  t.outline_width = 3;
  EXPECT_EQ(t.validate(), "");
  t.outline_width = -2;
  const std::string e = t.validate();
  // The message has to name both the field and the rejected value.
  EXPECT_NE(e.find("outline_width"), std::string::npos) << e;
  EXPECT_NE(e.find("-2"), std::string::npos) << e;
}

TEST(TextFields, BoldDejaVuLoadsByNameAndIsWider) {
  // No fixture runs for this test, so it registers the types itself before loading fonts.
  register_ui_types();
  std::string error;
  const Asset<Font> bold = load_asset<Font>("DejaVuSans-Bold.ttf", &error);
  ASSERT_TRUE(bold) << error;
  const Asset<Font> regular = load_asset<Font>("DejaVuSans.ttf", &error);
  ASSERT_TRUE(regular) << error;
  EXPECT_GT(bold->measure("Level 12").x, regular->measure("Level 12").x * 1.05f);
  // Text that names no font shares the bold face's bake and atlas.
  EXPECT_EQ(bold.get(), default_font().get());
  // A font that cannot be found gives an empty asset, with the file's name in the error.
  EXPECT_FALSE(load_asset<Font>("DejaVuSans-Nothing.ttf", &error));
  EXPECT_NE(error.find("DejaVuSans-Nothing.ttf"), std::string::npos) << error;
}

class TextLookTest : public UiTest {
 protected:
  static constexpr int kW = 400, kH = 200;
  void SetUp() override {
    UiTest::SetUp();
    std::string error;
    display_ = open_display(kW, kH, error);
    // Skipping inside SetUp keeps the test body from running, so draw() can use `display_` without
    // a null check.
    if (!display_) GTEST_SKIP() << "no OpenGL context can be made here: " << error;
    // Blue background, white glyphs and red outline lie far apart in their channels, which lets
    // draw() sort pixels by simple thresholds.
    scene_.create("Camera").add_component<Camera>().clear_color = {0, 0, 1, 1};
  }
  // Counts of pixels in the text's box by what they show.
  struct Counts {
    int glyph = 0, outline = 0, soft = 0;
  };
  Counts draw() {
    display_->render(scene_);
    const auto px = display_->read_pixels();
    Counts n;
    for (size_t i = 0; i < px.size(); i += 4) {
      const int r = px[i], g = px[i + 1], b = px[i + 2];
      // Adds 1 when the comparison holds. The thresholds stop short of 0 and 255, so slight
      // rounding does not turn a solid pixel into a soft one.
      n.glyph += r > 240 && g > 240 && b > 240;
      n.outline += r > 240 && g < 15 && b < 15;
      // Neither glyph, outline nor background: the blend at an edge.
      n.soft += !(r > 240 && g > 240 && b > 240) && !(r > 240 && g < 15 && b < 15) &&
                !(r < 15 && g < 15 && b > 240);
    }
    return n;
  }
  std::unique_ptr<Display> display_;
};

TEST_F(TextLookTest, OutlineSurroundsTheGlyphsInItsColourAndZeroWidthDrawsNone) {
  Text& t = element<Text>("Balance", {200, 100}, {400, 200});
  t.text = "1250";
  t.font_size = 64;
  t.font = load_asset<Font>("DejaVuSans-Bold.ttf");
  t.outline_color = {1, 0, 0, 1};

  // Drawn with the outline colour set but the width still zero, this is also the baseline for the
  // glyph count.
  const Counts plain = draw();
  EXPECT_GT(plain.glyph, 1000);
  EXPECT_EQ(plain.outline, 0);

  t.outline_width = 4;
  const Counts outlined = draw();
  EXPECT_GT(outlined.outline, 1000);
  // Drawn behind: the glyphs keep their own pixels.
  EXPECT_NEAR(outlined.glyph, plain.glyph, plain.glyph / 20);
  // A band of about the width all round: more outline for a wider band.
  t.outline_width = 7;
  // The width grows by 7 / 4 = 1.75, but 1.5 times the pixels is enough, since wider bands of
  // neighbouring digits can overlap.
  EXPECT_GT(draw().outline, outlined.outline * 3 / 2);
}

TEST_F(TextLookTest, LargeTextKeepsSharpEdges) {
  Text& t = element<Text>("Title", {200, 100}, {400, 200});
  t.text = "IIII";
  t.font_size = 96;
  const Counts n = draw();
  // Text that failed to draw would have no soft edges either, so solid pixels are required first.
  // Eight edges of 70 pixels come to 560 soft ones at one pixel of blend and 1120 at two; the
  // limit of 800 lies between.
  ASSERT_GT(n.glyph, 1000);
  // Four stems of 96-pixel text, two edges 70 pixels long each: about a pixel of blend along
  // each edge, where a bitmap baked smaller and stretched blurs over two or more.
  EXPECT_LT(n.soft, 800);
}

}  // namespace
}  // namespace eng
