/*
 * Checks the visual effects: tweens, the pop-in on activation, the layered banner and the icon
 * turned to the camera. Each effect is put on an object that is switched off, given its fields and
 * then activated, because waking is when it starts to use them. All frames have the same length,
 * and a tween or pop-in without a delay takes its first step on activation, so n frames later it
 * has made n + 1 steps. The expected positions and scales are worked out from that count.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/wiring.h"
#include "fx/banner.h"
#include "fx/icon3d.h"
#include "fx/tween.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "tests/platform/expect_vec.h"

namespace ww {
namespace {

// A power of two: tween times add up exactly.
constexpr float kDt = 1.0f / 64.0f;

// The frame in SetUp makes kDt the last frame time, so the step taken on an activation is 1/64 s,
// like all the others. Wiring comes first, before any effect is created.
struct FxTest : ::testing::Test {
  eng::Scene scene;
  void SetUp() override {
    wire_game(scene);
    frames(1);  // activations outside a frame step by the last frame's time
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) scene.frame(kDt);
  }
  // An object created switched off, so that its component's fields are set before it wakes.
  template <class T>
  T& dormant(const char* name, eng::Object* parent = nullptr) {
    // Switched off before the component is added; the other way round the component would wake
    // with its default fields. The caller has to activate the object once the fields are set.
    eng::Object& o = scene.create(name, parent);
    o.set_active(false);
    return o.add_component<T>();
  }
};

// A tween that moves +2 on x at curve value 1 along a straight curve from 0 to 1.
fx_Trn_Loop& slide(FxTest& t, eng::Vec3 rest) {
  // The end position is an offset from the rest position and not a target: from rest x 1 the tween
  // ends at 3. The looping flag is left at its default, so a test for a single run must clear it.
  fx_Trn_Loop& f = t.dormant<fx_Trn_Loop>("Slide");
  f.transform().set_local_position(rest);
  f._cur = eng::Curve::linear(0, 0, 1, 1);
  f._b_pos = true;
  f._v_pos_e = {2, 0, 0};
  return f;
}

// At speed 2 each step advances t by 2/64. Activation and 30 frames make 31 steps, so t is 31/32
// and x is 1 + 2 x 31/32 = 2.9375, still short of 3; the next frame brings t to exactly 1.
TEST_F(FxTest, AOneShotTweenAtDoubleSpeedEndsAfterHalfASecondOnItsFinalPose) {
  for (const bool destroy : {false, true}) {
    fx_Trn_Loop& f = slide(*this, {1, 0, 0});
    f._b_loop = false;
    f._speed = 2;
    f._b_Destroy = destroy;
    // The reference turns false once the object is destroyed, whereas f would then refer to a
    // component that is gone.
    const eng::Ref<eng::Object> o = &f.object();
    o->set_active(true);  // the first step is taken in the activation frame
    frames(30);
    ASSERT_TRUE(o);
    EXPECT_LT(o->transform().local_position().x, 3 - 1e-3f);
    frames(1);  // t reaches 1 in the 32nd step: half a second
    if (destroy) {
      EXPECT_FALSE(o) << "destroyed at the end of its last frame";
      continue;
    }
    eng::expect_near(o->transform().local_position(), eng::Vec3{3, 0, 0}, 1e-6f);
    // An arbitrary place off the path: a tween still running would overwrite it in the next frame.
    o->transform().set_local_position({9, 0, 0});
    frames(5);
    EXPECT_EQ(o->transform().local_position().x, 9) << "the tween has stopped";
  }
}

TEST_F(FxTest, ALoopingTweenNeverDestroysItsObject) {
  fx_Trn_Loop& f = slide(*this, {});
  f._cur.post_wrap = eng::WrapMode::Loop;
  f._b_Destroy = true;
  const eng::Ref<eng::Object> o = &f.object();
  o->set_active(true);
  frames(200);
  ASSERT_TRUE(o);
  // Activation and 200 frames make 201 steps, or 3.140625 s. Three whole loops drop out, which
  // leaves t at 0.140625 and x at 0.28125.
  EXPECT_NEAR(o->transform().local_position().x, 2 * std::fmod(201 * kDt, 1.0f), 1e-3f);
}

TEST_F(FxTest, APausedGameStillPlaysAnUnscaledTweenButNeverEndsItsDelay) {
  fx_Trn_Loop& now = slide(*this, {});
  fx_Trn_Loop& later = slide(*this, {});
  for (fx_Trn_Loop* f : {&now, &later}) f->_b_Pause = true;
  later._wait = 0.5f;
  // Scaled time now stands still. The first tween runs on real frame time and reaches 2 x 61/64 =
  // 1.90625; the second waits for a delay counted in scaled time, which never passes.
  scene.time().time_scale = 0;
  now.object().set_active(true);
  later.object().set_active(true);
  frames(60);  // 61 steps: past the delay, had it counted unscaled time
  EXPECT_NEAR(now.transform().local_position().x, 2 * 61 * kDt, 1e-3f);
  EXPECT_EQ(later.transform().local_position().x, 0);
}

TEST_F(FxTest, ReactivationRestartsTheDelayAndTheTweenFromTheRestPose) {
  fx_Trn_Loop& f = slide(*this, {1, 0, 0});
  // 0.21 s is 13.44 frames, so the delay ends in the 14th. After reactivation 13 frames must
  // change nothing, and the 14th must give the first step from the rest pose, 1 + 2/64 = 1.03125.
  f._wait = 0.21f;  // 14 frames of delay
  f.object().set_active(true);
  frames(40);
  EXPECT_GT(f.transform().local_position().x, 1.3f);
  f.object().set_active(false);
  const float left = f.transform().local_position().x;
  f.object().set_active(true);
  EXPECT_EQ(f.transform().local_position().x, left) << "waiting again, in the pose it was left";
  frames(13);
  EXPECT_EQ(f.transform().local_position().x, left);
  frames(1);
  EXPECT_NEAR(f.transform().local_position().x, 1 + 2 * kDt, 1e-4f) << "from the rest pose";
}

TEST_F(FxTest, APopInScalesFromItsCreatedSizeForASecondAndReplaysOnEachActivation) {
  fx_Enable& p = dormant<fx_Enable>("Pop");
  p.transform().set_local_scale({2, 2, 2});
  p._cur_On = eng::Curve::linear(0, 0, 1, 1);
  p.object().set_active(true);
  EXPECT_NEAR(p.transform().local_scale().x, 2 * kDt, 1e-5f) << "the first step is at once";
  frames(30);
  // The activation step and 30 frames: 31/64 of the created scale 2, which is 0.96875.
  EXPECT_NEAR(p.transform().local_scale().x, 2 * 31 * kDt, 1e-4f);
  p.object().set_active(false);
  p.object().set_active(true);
  EXPECT_NEAR(p.transform().local_scale().x, 2 * kDt, 1e-5f) << "from the curve's start again";
  // More than the 64 steps a second takes, so the scale must also hold at its full value after the
  // end.
  frames(70);
  eng::expect_near(p.transform().local_scale(), eng::Vec3{2, 2, 2}, 1e-5f);
}

// Adds a canvas and a fixed screen size to the base, so that banner positions can be given in
// pixels. The base SetUp runs first because it wires the scene.
struct BannerTest : FxTest {
  eng::Object* canvas = nullptr;
  void SetUp() override {
    FxTest::SetUp();
    eng::set_screen_size(720, 1280);
    canvas = &scene.create("Overlay");
    canvas->add_component<eng::Canvas>();
  }
  // The text child has to exist before the banner wakes, since the layers take their look from it.
  // The curve runs from 1 at time 0 to 3 at time 2, so the pulse has scale 2 after one second.
  Text_Extrude& banner(int layers) {
    Text_Extrude& b = dormant<Text_Extrude>("Banner", canvas);
    b._screen_Hi = 0.25f;
    b._kol_Hi = layers;
    b._cur_Balans = eng::Curve::linear(0, 1, 2, 3);
    eng::Text& tmpl = scene.create("Layer", &b.object()).add_component<eng::Text>();
    tmpl.color = {1, 0.5f, 0, 1};
    b.object().set_active(true);
    return b;
  }
};

TEST_F(BannerTest, LayersStackUpFromTheBannerWithTheTopOneWhite) {
  struct Case {
    int layers;
  };
  for (const Case c : {Case{1}, Case{4}}) {
    Text_Extrude& b = banner(c.layers);
    EXPECT_FALSE(b.object().active_self()) << "hidden until it has a text";
    EXPECT_EQ(Text_Extrude::_.get(), &b);
    ASSERT_EQ(b._txt_S.size(), static_cast<size_t>(c.layers));
    // Half of the 720 width, and _screen_Hi 0.25 of the 1280 height.
    eng::expect_near(b.transform().position(), eng::Vec3{360, 320, 0}, 1e-4f);
    for (int i = 0; i < c.layers; ++i) {
      const eng::Text& t = *b._txt_S[i];
      SCOPED_TRACE(::testing::Message() << c.layers << " layers, layer " << i);
      // Each layer is 0.004 of the screen height, or 5.12 pixels, above the one below, so layer 3
      // sits at y 335.36. With a single layer the bottom one is also the top one and must be
      // white.
      eng::expect_near(t.transform().position(), eng::Vec3{360, 320 + 1280 * 0.004f * i, 0}, 1e-3f);
      const eng::Color want = i == c.layers - 1 ? eng::Color::white() : eng::Color{1, 0.5f, 0, 1};
      EXPECT_EQ(t.color, want) << c.layers << " layers, layer " << i;
    }
  }
}

TEST_F(BannerTest, ASecondTextReplacesEveryLayerWithoutRestartingThePulse) {
  Text_Extrude& b = banner(3);
  frames(10);
  EXPECT_EQ(b._t, 0) << "the pulse waits while hidden";
  b.fn_Txt("Level 2");
  // Showing the banner takes no step by itself, unlike activating a tween: 64 frames give exactly
  // 1 s.
  frames(64);
  EXPECT_NEAR(b._t, 1, 1e-6f);
  EXPECT_NEAR(b.transform().local_scale().x, 2, 1e-3f);
  b.fn_Txt("Level 3");
  for (const auto& t : b._txt_S) EXPECT_EQ(t->text, "Level 3");
  // A restarted pulse would stand near scale 1 here; a continuing one goes on from 2 to 2 + 1/64.
  frames(1);
  EXPECT_NEAR(b._t, 1 + kDt, 1e-4f);
  EXPECT_NEAR(b.transform().local_scale().x, 2 + kDt, 1e-3f);
}

TEST_F(FxTest, AnIconFacesTheCameraEachTimeItIsShownAndCastsNoShadow) {
  eng::Object& cam = scene.create("Camera");
  cam.add_component<eng::Camera>();
  cam.transform().set_rotation(eng::Quat::euler(50, 20, 0));
  UI_3d_Icon& icon = dormant<UI_3d_Icon>("Icon");
  // The renderer sits on a child and exists before the icon wakes, so the shadow checks cover
  // renderers below the icon's own object.
  eng::MeshRenderer& r = scene.create("Mesh", &icon.object()).add_component<eng::MeshRenderer>();
  const auto faces_camera = [&] {
    // Facing means looking against the camera's direction, so the icon's forward is compared with
    // the camera's reversed one; a dot product near 1 means they agree.
    return eng::Vec3::dot(icon.transform().forward(), -cam.transform().forward()) > 1 - 1e-5f;
  };
  icon.object().set_active(true);
  EXPECT_TRUE(faces_camera());
  EXPECT_FALSE(r.cast_shadows);
  EXPECT_FALSE(r.receive_shadows);
  cam.transform().set_rotation(eng::Quat::euler(30, -40, 0));
  frames(3);
  EXPECT_FALSE(faces_camera()) << "it does not follow the camera while shown";
  icon.object().set_active(false);
  icon.object().set_active(true);
  EXPECT_TRUE(faces_camera());
}

}  // namespace
}  // namespace ww
