/*
 * Checks how an Animator turns controllers into bone transforms, frame by frame. The helpers build
 * a controller in memory from clips, states and layers, so they need no content files. The
 * AnimTest fixture holds a scene with the animation service, a Figure with one Bone, and the
 * warnings logged during a test. A test gives an animator a controller, calls play, a fade or a
 * setter, steps the scene and reads the bone back. The first frame after a start or a fade shows
 * the starting time without advancing it, so n frames move time on by n - 1 steps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/anim/anim.h"
#include "platform/content/content.h"
#include "platform/scene/scene.h"
#include "tests/platform/anim/figure.h"

namespace eng {
namespace {

constexpr float kDt = 0.125f;  // exact in binary, so fade and time sums are exact too

// Puts a value behind the shared, const pointer that a loaded asset has, so a test can pass it
// wherever an Asset is expected.
template <class T>
Asset<T> asset_of(T value, const std::string& name = "test") {
  Asset<T> a;
  a.name = name;
  a.data = std::make_shared<const T>(std::move(value));
  return a;
}

Asset<Clip> clip(std::vector<ClipChannel> channels, float length = 1, bool loop = true) {
  return asset_of(Clip{length, loop, std::move(channels)});
}

AnimState state(std::string name, Asset<Clip> c, float speed = 1) {
  AnimState s;
  s.name = std::move(name);
  s.clip = std::move(c);
  s.speed = speed;
  return s;
}

AnimLayer layer(std::vector<AnimState> states, float weight = 1, std::string name = "") {
  AnimLayer l;
  l.name = std::move(name);
  l.weight = weight;
  l.states = std::move(states);
  return l;
}

Asset<Controller> controller(std::vector<AnimLayer> layers,
                             std::vector<AnimParameter> params = {}) {
  return asset_of(Controller{std::move(params), std::move(layers)});
}

// The pointers refer to objects the scene owns, so they must not be used after those objects are
// destroyed.
struct AnimTest : ::testing::Test {
  Scene scene;
  Object* root = nullptr;
  Object* bone = nullptr;
  Animator* animator = nullptr;
  std::vector<std::string> warnings;

  void SetUp() override {
    install_anim(scene);
    root = &scene.create("Figure");
    bone = &scene.create("Bone", root);
    // The sink captures this fixture and keeps warnings and anything more severe; lower levels are
    // dropped, so tests can compare exact warning counts.
    set_log_sink([this](LogLevel level, const std::string& line) {
      if (level >= LogLevel::Warn) warnings.push_back(line);
    });
  }
  // The sink must go before the fixture does, or a later log line would call into a destroyed
  // object.
  void TearDown() override { set_log_sink({}); }

  Animator& animate(Asset<Controller> c) {
    animator = &root->add_component<Animator>();
    animator->set_controller(std::move(c));
    return *animator;
  }
  void frame(float dt = kDt) { scene.frame(dt); }
  float x() const { return bone->transform().local_position().x; }
};

// A constant channel makes x independent of playback time, so x shows only which states contribute
// and with what weight.
ClipChannel x_is(float v, std::string path = "Bone") {
  return {std::move(path), "", "position.x", Curve::constant(0, 1, v)};
}

// A holds x at 0 and B at 1, so x is B's weight. With 0.125 s frames a 0.5 s fade gains 0.25 a
// frame, after a first frame at weight 0. cross_fade takes its duration as a fraction of the
// source clip: 0.25 of A's 2 s is 0.5 s. The clips differ in length so that measuring by B's 1 s
// would give 0.25 s and fail.
TEST_F(AnimTest, CrossFadeWeightsGrowOverTheFade) {
  struct Case {
    const char* what;
    bool fixed;
    float duration;
    std::vector<float> xs;  // after each frame
  };
  const Case cases[] = {
      {"fixed 0.5 s", true, 0.5f, {0, 0.25f, 0.5f, 0.75f, 1, 1}},
      {"a quarter of the 2 s source", false, 0.25f, {0, 0.25f, 0.5f, 0.75f, 1, 1}},
      {"an eighth of the source", false, 0.125f, {0, 0.5f, 1, 1}},
      {"zero is a cut", true, 0, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Object& figure = scene.create("F");
    scene.create("Bone", &figure);
    Animator& a = figure.add_component<Animator>();
    a.set_controller(
        controller({layer({state("A", clip({x_is(0)}, 2)), state("B", clip({x_is(1)}, 1))})}));
    // Shows A once before the fade begins, so the fade starts from a state that is already
    // playing.
    scene.frame(kDt);
    if (c.fixed) {
      a.cross_fade_fixed("B", c.duration);
    } else {
      a.cross_fade("B", c.duration);
    }
    // The target counts as the current state from the moment of the call, before a frame has run.
    EXPECT_EQ(a.current_state(), "B");
    for (size_t i = 0; i < c.xs.size(); ++i) {
      scene.frame(kDt);
      EXPECT_NEAR(figure.find("Bone")->transform().local_position().x, c.xs[i], 1e-5f)
          << "frame " << i;
      // The transition ends in the same frame in which B reaches full weight, not one frame later.
      EXPECT_EQ(a.in_transition(), c.xs[i] < 1) << "frame " << i;
    }
    // Later frames step the whole scene, so the finished figure is removed before the next case.
    scene.destroy(figure);
  }
}

// Checks that the source clip keeps moving under a fade, and that a second fade drops the first
// source at once instead of mixing three states.
TEST_F(AnimTest, BothStatesPlayOnDuringAFadeAndANewFadeTakesOver) {
  const Curve ramp = Curve::linear(0, 0, 1, 1);
  Animator& a =
      animate(controller({layer({state("A", clip({{"Bone", "", "position.x", ramp}})),
                                 state("B", clip({x_is(10)})), state("C", clip({x_is(20)}))})}));
  a.play("A", 0, 0.5f);
  frame();
  // This frame holds A's clock as well as the fade: A was shown at 0.5 in the frame before and is
  // still at 0.5 in the next one.
  a.cross_fade_fixed("B", 1);
  frame();  // shown at the start: A alone at 0.5
  EXPECT_NEAR(x(), 0.5f, 1e-5f);
  frame();  // A at 0.625 weighs 7/8, B 1/8
  EXPECT_NEAR(x(), 0.625f * 0.875f + 10 * 0.125f, 1e-4f);
  // x jumps from about 1.8 to 10, because B becomes the source at full weight although it had only
  // reached 1/8. The new fade lasts two frames, giving 10, 15 and 20.
  a.cross_fade_fixed("C", 0.25f);  // B becomes the source
  frame();
  EXPECT_NEAR(x(), 10, 1e-4f);
  frame();
  EXPECT_NEAR(x(), 15, 1e-4f);
  frame();
  EXPECT_NEAR(x(), 20, 1e-4f);
}

// The ramp goes from 0 to 10 in 2 s, so a normalised 0.25 is 0.5 s and x is 2.5. A looping clip
// wraps, so 1.25 gives the same pose; a one-shot clamps, so 1.5 holds the last value and -0.5 the
// first.
TEST_F(AnimTest, PlayStartsAtTheNormalisedTime) {
  struct Case {
    const char* what;
    bool loop;
    float at;
    float x;
  };
  const Case cases[] = {
      {"a quarter", true, 0.25f, 2.5f},
      {"the second round of a loop", true, 1.25f, 2.5f},
      {"past the end of a one-shot", false, 1.5f, 10},
      {"before the start of a one-shot", false, -0.5f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Object& figure = scene.create("F");
    Object& b = scene.create("Bone", &figure);
    Animator& a = figure.add_component<Animator>();
    // Idle comes first and is the default state. Its -1 is a value no case expects, so a play that
    // did nothing would show.
    a.set_controller(controller(
        {layer({state("Idle", clip({x_is(-1)})),
                state("Ramp", clip({{"Bone", "", "position.x", Curve::linear(0, 0, 2, 10)}}, 2,
                                   c.loop))})}));
    a.play("Ramp", 0, c.at);
    scene.frame(kDt);
    EXPECT_NEAR(b.transform().local_position().x, c.x, 1e-4f);
    // The reported time is neither wrapped nor clamped: it stays 1.25 or -0.5 even though the pose
    // is sampled inside the clip.
    EXPECT_FLOAT_EQ(a.normalised_time(), c.at);
    scene.destroy(figure);
  }
}

TEST_F(AnimTest, PlayWithoutATimeGoesOnInTheCurrentState) {
  Animator& a = animate(controller(
      {layer({state("Ramp", clip({{"Bone", "", "position.x", Curve::linear(0, 0, 1, 1)}}, 1))})}));
  frame();
  frame();
  // Naming the current state without a time must not restart it. The frames show 0, 0.125 and then
  // 0.25.
  a.play("Ramp");
  frame();
  EXPECT_FLOAT_EQ(a.normalised_time(), 0.25f);
  // An explicit time of 0 does restart the state, which sets it apart from leaving the time out.
  a.play("Ramp", 0, 0);
  frame();
  EXPECT_FLOAT_EQ(a.normalised_time(), 0);
}

// The ramp rises by 1 a second. Five frames advance four steps, 0.5 s, so speed 2 gives x = 1 and
// speed 0 stays at the start. The clip's 4 s keep every case short of its end.
TEST_F(AnimTest, SpeedScalesPlaybackAndZeroFreezesThePose) {
  const Curve ramp = Curve::linear(0, 0, 4, 4);
  struct Case {
    float speed;
    float x;  // after the first frame and four more
  };
  for (const Case c : {Case{0, 0}, Case{1, 0.5f}, Case{2, 1}, Case{0.5f, 0.25f}}) {
    SCOPED_TRACE(c.speed);
    Object& figure = scene.create("F");
    Object& b = scene.create("Bone", &figure);
    Animator& a = figure.add_component<Animator>();
    a.set_controller(
        controller({layer({state("Ramp", clip({{"Bone", "", "position.x", ramp}}, 4))})}));
    a.speed = c.speed;
    for (int i = 0; i < 5; ++i) scene.frame(kDt);
    EXPECT_NEAR(b.transform().local_position().x, c.x, 1e-5f);
    scene.destroy(figure);
  }
}

// Two frames advance one step: 0.125 s times state speed 3 times animator speed 0.5 is 0.1875.
TEST_F(AnimTest, StateSpeedMultipliesTheAnimatorSpeed) {
  Animator& a = animate(controller(
      {layer({state("Ramp", clip({{"Bone", "", "position.x", Curve::linear(0, 0, 1, 1)}}), 3)})}));
  a.speed = 0.5f;
  frame();
  frame();
  EXPECT_NEAR(x(), 0.1875f, 1e-5f);
}

// Supplies a state that mixes two clips of different length by a parameter. The unequal lengths
// are what make the timing of the blend observable.
struct BlendTest : AnimTest {
  // Idle (1 s) puts the bone at x 0 and run (3 s) at x 1; y shows each clip's progress.
  Asset<Controller> blend() {
    AnimState move;
    move.name = "Move";
    // An index into the controller's parameter list, where Move is the first entry.
    move.blend_parameter = 0;
    move.blend = {
        {clip({x_is(0), {"Bone", "", "position.y", Curve::linear(0, 0, 1, 1)}}, 1), 0},
        {clip({x_is(1), {"Bone", "", "position.y", Curve::linear(0, 0, 3, 1)}}, 3), 0.5f}};
    return controller({layer({move})}, {{"Move", 0}});
  }
};

// x equals the weight of the run clip, which is Move divided by the upper threshold 0.5 and held
// within 0 and 1: 0.125 gives 0.25, while -1 and 2 give the end clips alone.
TEST_F(BlendTest, WeightsFollowTheParameterBetweenThresholds) {
  Animator& a = animate(blend());
  for (const auto& [move, expected] : {std::pair{-1.0f, 0.0f},
                                       {0.0f, 0.0f},
                                       {0.125f, 0.25f},
                                       {0.25f, 0.5f},
                                       {0.5f, 1.0f},
                                       {2.0f, 1.0f}}) {
    a.set_float("Move", move);
    frame();
    EXPECT_NEAR(x(), expected, 1e-5f) << "Move " << move;
  }
  // Only the weights are clamped; the parameter keeps the value it was given.
  EXPECT_FLOAT_EQ(a.get_float("Move"), 2);
}

// The length of a blend is the weighted mean of its clips' lengths. At Move 0.25 both weigh 0.5,
// so it lasts 0.5 * 1 + 0.5 * 3 = 2 s, and 0.5 s of playing is a quarter of it. Run alone lasts 3
// s, hence 1/6.
TEST_F(BlendTest, ABlendLastsAsLongAsItsClipsWeighted) {
  for (const auto& [move, n] : {std::pair{0.0f, 0.5f}, {0.25f, 0.25f}, {0.5f, 1.0f / 6}}) {
    SCOPED_TRACE(move);
    Object& figure = scene.create("F");
    Object& b = scene.create("Bone", &figure);
    Animator& a = figure.add_component<Animator>();
    a.set_controller(blend());
    a.set_float("Move", move);
    for (int i = 0; i < 5; ++i) scene.frame(kDt);  // shown, then 0.5 s
    EXPECT_NEAR(a.normalised_time(), n, 1e-5f);
    // Both clips run in step, so each shows the same progress.
    EXPECT_NEAR(b.transform().local_position().y, n, 1e-4f);
    scene.destroy(figure);
  }
}

// Layer 1 is mixed over the result of layer 0: at weight 0.5, x is halfway from 1 to 5. The base
// does not animate Other, so its rest y of 0.3 stands in, and halfway to 7 is 3.65. The last case
// repeats weight 0 to show that nothing lingers from earlier frames.
TEST_F(AnimTest, UpperLayerOverridesByItsWeight) {
  Object& other = scene.create("Other", root);
  // Set before the animator is added, so that 0.3 is the rest value the layers start from.
  other.transform().set_local_position({0, 0.3f, 0});
  Animator& a = animate(controller(
      {layer({state("Base", clip({x_is(1)}))}),
       layer(
           {state("Carry", clip({x_is(5), {"Other", "", "position.y", Curve::constant(0, 1, 7)}}))},
           0, "Carry")}));
  struct Case {
    float weight;
    float x, y;
  };
  for (const Case c : {Case{0, 1, 0.3f}, Case{1, 5, 7}, Case{0.5f, 3, 3.65f}, Case{0, 1, 0.3f}}) {
    a.set_layer_weight(1, c.weight);
    frame();
    EXPECT_NEAR(x(), c.x, 1e-5f) << "weight " << c.weight;
    EXPECT_NEAR(other.transform().local_position().y, c.y, 1e-5f) << "weight " << c.weight;
  }
  EXPECT_EQ(a.layer_count(), 2);
  // A weight above 1 is clamped, not refused.
  a.set_layer_weight(1, 3);
  EXPECT_FLOAT_EQ(a.layer_weight(1), 1);
}

// Layer 0 is authored with weight 0 but still counts in full: halfway from 1 to 3 is 2. Honouring
// its 0 would start from the rest x of 0 and give 1.5.
TEST_F(AnimTest, ALayerStartsWithItsAuthoredWeightAndLayerZeroAlwaysCounts) {
  Animator& a = animate(controller(
      {layer({state("Base", clip({x_is(1)}))}, 0), layer({state("Half", clip({x_is(3)}))}, 0.5f)}));
  EXPECT_FLOAT_EQ(a.layer_weight(1), 0.5f);
  frame();
  EXPECT_NEAR(x(), 2, 1e-5f);
}

// Still has no clip, so the fade runs from A's 2 to the bone's rest x of 0.5. Each frame adds a
// quarter of the 0.5 s fade, a drop of 0.375.
TEST_F(AnimTest, ValuesAStateLeavesOutFadeTowardTheRestPose) {
  bone->transform().set_local_position({0.5f, 0, 0});
  Animator& a = animate(controller({layer({state("A", clip({x_is(2)})), state("Still", {})})}));
  frame();
  a.cross_fade_fixed("Still", 0.5f);
  const float xs[] = {2, 1.625f, 1.25f, 0.875f, 0.5f, 0.5f};
  for (const float expected : xs) {
    frame();
    EXPECT_NEAR(x(), expected, 1e-5f);
  }
}

// Both layers have a Wave. Without a layer the search takes the one in layer 0 and leaves layer 1
// in Still; with a layer given, only that one changes.
TEST_F(AnimTest, PlayFindsTheFirstLayerWithTheStateUnlessOneIsNamed) {
  Animator& a = animate(controller({layer({state("Idle", clip({x_is(1)})), state("Wave", {})}),
                                    layer({state("Still", {}), state("Wave", clip({x_is(4)}))})}));
  a.play("Wave");
  EXPECT_EQ(a.current_state(0), "Wave");
  EXPECT_EQ(a.current_state(1), "Still");
  a.play("Wave", 1);
  EXPECT_EQ(a.current_state(1), "Wave");
  frame();
  EXPECT_NEAR(x(), 4, 1e-5f);
}

// Nod drives only rotation.x, so y keeps its rest of 90. Flat drives both axes to 0, which makes
// the end of the fade the identity rotation.
TEST_F(AnimTest, RotationChannelsKeepTheRestAxesTheyLeaveOut) {
  bone->transform().set_local_euler_angles({0, 90, 0});
  Animator& a = animate(controller(
      {layer({state("Nod", clip({{"Bone", "", "rotation.x", Curve::constant(0, 1, 30)}})),
              state("Flat", clip({{"Bone", "", "rotation.x", Curve::constant(0, 1, 0)},
                                  {"Bone", "", "rotation.y", Curve::constant(0, 1, 0)}}))})}));
  frame();
  EXPECT_LT(Quat::angle(bone->transform().local_rotation(), Quat::euler(30, 90, 0)), 0.01f);
  a.cross_fade_fixed("Flat", 1);
  for (int i = 0; i < 5; ++i) frame();  // halfway
  const Quat q = bone->transform().local_rotation();
  const float whole = Quat::angle(Quat::euler(30, 90, 0), Quat::identity());
  // Being equally far from both ends shows that the fade turns along the direct arc between the
  // two rotations.
  EXPECT_NEAR(Quat::angle(q, Quat::identity()), whole / 2, 0.5f);
  EXPECT_NEAR(Quat::angle(q, Quat::euler(30, 90, 0)), whole / 2, 0.5f);
}

// The second controller has other parameters and drives another object, so nothing from the first
// may carry over.
TEST_F(AnimTest, ASwappedControllerTakesEffectAndOldValuesReturnToRest) {
  Object& other = scene.create("Other", root);
  Animator& a = animate(controller({layer({state("Wave", clip({x_is(1)}))})}, {{"Move", 0}}));
  frame();
  EXPECT_NEAR(x(), 1, 1e-5f);
  a.set_controller(controller(
      {layer({state("Walk", clip({{"Other", "", "position.z", Curve::constant(0, 1, 2)}}))})},
      {{"Tempo", 3}}));
  // State and parameters are already replaced before a frame runs.
  EXPECT_EQ(a.current_state(), "Walk");
  EXPECT_FLOAT_EQ(a.get_float("Tempo"), 3);
  frame();
  // No channel drives Bone any more, so its x goes back to the rest value of 0 instead of keeping
  // the last animated 1.
  EXPECT_NEAR(x(), 0, 1e-5f);
  EXPECT_NEAR(other.transform().local_position().z, 2, 1e-5f);
}

// The original plays A when it is copied. The copy starts in default state B and moves its own
// Bone to 2, while the original stays in A at 1.
TEST_F(AnimTest, ACopyStartsInTheDefaultStateWithItsOwnTargets) {
  AnimLayer l = layer({state("A", clip({x_is(1)})), state("B", clip({x_is(2)}))});
  l.default_state = 1;
  Animator& a = animate(controller({l}));
  a.play("A");
  frame();
  Object& copy = scene.instantiate(*root);
  Animator* b = copy.get_component<Animator>();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->current_state(), "B");
  frame();
  EXPECT_NEAR(x(), 1, 1e-5f);
  EXPECT_NEAR(copy.find("Bone")->transform().local_position().x, 2, 1e-5f);
}

TEST_F(AnimTest, ADisabledAnimatorLeavesThePoseAsItIs) {
  Animator& a = animate(controller({layer({state("A", clip({x_is(1)}))})}));
  frame();
  a.set_enabled(false);
  // A value set by hand shows whether the animator still writes: 9 must survive while it is off.
  bone->transform().set_local_position({9, 0, 0});
  frame();
  EXPECT_EQ(x(), 9);
  // Deactivated before the animator is enabled again, so an enabled animator on an inactive object
  // is tested by itself.
  root->set_active(false);
  a.set_enabled(true);
  frame();
  EXPECT_EQ(x(), 9);
  // Once both the object and the component are on, the animator writes its value over the 9.
  root->set_active(true);
  frame();
  EXPECT_NEAR(x(), 1, 1e-5f);
}

// The four warnings are for the state Nope, layer 4, parameter Speed and the NaN. The second play
// of Nope adds none, and neither does reading Speed, which gives 0.
TEST_F(AnimTest, UnknownStatesLayersAndParametersWarnOnceAndChangeNothing) {
  Animator& a = animate(controller({layer({state("A", clip({x_is(1)}))})}, {{"Move", 0.5f}}));
  a.play("Nope");
  a.play("Nope");
  a.cross_fade("A", 0.1f, 4);
  a.set_float("Speed", 1);
  a.set_float("Move", std::nanf(""));
  EXPECT_EQ(a.current_state(), "A");
  EXPECT_FLOAT_EQ(a.get_float("Move"), 0.5f);
  EXPECT_FLOAT_EQ(a.get_float("Speed"), 0);
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_THAT(warnings[0], ::testing::HasSubstr("Figure: Animator: no state 'Nope'"));
}

// Without a controller, play warns, the state name is empty and the bone keeps the position set by
// hand.
TEST_F(AnimTest, WithoutAControllerNothingMoves) {
  Animator& a = root->add_component<Animator>();
  bone->transform().set_local_position({3, 0, 0});
  a.play("A");
  frame();
  EXPECT_EQ(x(), 3);
  EXPECT_EQ(a.current_state(), "");
  EXPECT_EQ(warnings.size(), 1u);
}

// A channel whose path finds nothing is dropped while its neighbour still plays. Two frames give
// one warning, so it is not repeated each frame.
TEST_F(AnimTest, ChannelsWithoutATargetAreLeftOut) {
  animate(controller({layer({state("A", clip({x_is(1), x_is(5, "Missing")}))})}));
  frame();
  frame();
  EXPECT_NEAR(x(), 1, 1e-5f);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], ::testing::HasSubstr("no object 'Missing'"));
}

// Evaluation comes after routines and before late_update.
struct Watcher : Component {
  Ref<Animator> animator;
  Ref<Object> bone;
  // -1 lies outside the ramp's range of 0 to 1, so a callback that has not run cannot pass for a
  // reading of 0.
  float seen_in_update = -1, seen_in_late = -1;
  void start() override { start_routine(later()); }
  Routine later() {
    // Puts the play call into the frame after the one that starts the routine, so the first frame
    // still shows the ramp at 0.
    co_await next_frame();
    animator->play("Ramp", 0, 0.5f);
  }
  void update() override { seen_in_update = bone->transform().local_position().x; }
  void late_update() override { seen_in_late = bone->transform().local_position().x; }
};

TEST_F(AnimTest, EvaluationRunsAfterRoutinesAndBeforeLateUpdate) {
  Animator& a = animate(controller(
      {layer({state("Ramp", clip({{"Bone", "", "position.x", Curve::linear(0, 0, 1, 1)}}))})}));
  // With playback frozen, only the routine's play call can move the bone.
  a.speed = 0;
  Watcher& w = scene.create("Watcher").add_component<Watcher>();
  w.animator = &a;
  w.bone = bone;
  frame();
  EXPECT_EQ(w.seen_in_late, 0);
  frame();  // the routine plays at 0.5 after this frame's updates
  // In one and the same frame, update still reads the old pose and late_update the new one.
  EXPECT_EQ(w.seen_in_update, 0);
  EXPECT_NEAR(w.seen_in_late, 0.5f, 1e-5f);
}

// Installing the service must pick up animators that are already in the scene, and installing it
// twice must not disturb them. It uses its own Scene because the fixture's already has the
// service.
TEST_F(AnimTest, AnimatorsEnabledBeforeTheServiceStillPlay) {
  Scene other;
  Object& f = other.create("F");
  Object& b = other.create("Bone", &f);
  f.add_component<Animator>().set_controller(controller({layer({state("A", clip({x_is(1)}))})}));
  install_anim(other);
  install_anim(other);
  other.frame(kDt);
  EXPECT_NEAR(b.transform().local_position().x, 1, 1e-5f);
}

struct Panel : Component {
  Color color = Color::white();
  float glow = 0;
  void fields(Fields& f) override { f("color", color)("glow", glow); }
};
struct Tinted : Component {
  Color color = Color::white();
};
// Adds nothing, so its color can be animated only through the registration made for its base,
// Tinted.
struct Badge : Tinted {};

TEST_F(AnimTest, ClipsDriveRegisteredPropertiesOfOtherComponents) {
  // A static initialiser runs once per process, so repeating the test does not register the types
  // again.
  static const bool registered = [] {
    register_component<Panel>("Panel");
    register_component<Badge>("Badge");
    register_animated_color<Panel>("color", &Panel::color);
    register_animated_color<Tinted>("color", &Tinted::color);  // covers Badge
    register_animated_property<Panel>(
        "glow", [](const Panel& p) { return p.glow; }, [](Panel& p, float v) { p.glow = v; });
    return true;
  }();
  ASSERT_TRUE(registered);
  // Badge is added before Panel because a channel without a type takes the first component that
  // has the property.
  Badge& badge = bone->add_component<Badge>();
  Panel& panel = bone->add_component<Panel>();
  animate(controller(
      {layer({state("Show", clip({{"Bone", "", "color.a", Curve::linear(0, 0, 1, 1)},
                                  {"Bone", "Panel", "color.g", Curve::constant(0, 1, 0.25f)},
                                  {"", "", "scale.x", Curve::constant(0, 1, 2)},
                                  {"Bone", "Panel", "glow", Curve::constant(0, 1, 3)},
                                  {"Bone", "Unknown", "color.r", Curve::constant(0, 1, 0)}}))})}));
  frame();
  frame();
  frame();
  // The third frame is at 0.25 s of the ramp. Panel also has a color, but its alpha stays 1.
  EXPECT_NEAR(badge.color.a, 0.25f, 1e-5f);  // the first component with the property
  EXPECT_FLOAT_EQ(panel.color.a, 1);
  EXPECT_FLOAT_EQ(panel.color.g, 0.25f);
  EXPECT_FLOAT_EQ(panel.glow, 3);
  // An empty path means the animator's own object.
  EXPECT_FLOAT_EQ(root->transform().local_scale().x, 2);
  // The channel for an unknown type is left out with a warning; it does not fall back to Badge's
  // color.
  EXPECT_FLOAT_EQ(badge.color.r, 1);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], ::testing::HasSubstr("of type Unknown"));
}

TEST_F(AnimTest, BoneLookupPrefersTheMapThenTheRoleName) {
  Animator& a = test::make_figure(scene);
  Object* head = a.object().find("Hips/Spine/Chest/Head");
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(a.bone(HumanBone::Head), head);
  EXPECT_EQ(a.bone(HumanBone::Spine), a.object().find("Hips/Spine"));
  // A role for which no object is found gives null, so callers have to check.
  EXPECT_EQ(a.bone(HumanBone::LeftFoot), nullptr);
  Object& helmet = scene.create("Helmet", head);
  // An entry in the map wins over the object found until now, even though that object still
  // exists.
  a.bones.bone[static_cast<int>(HumanBone::Head)] = &helmet;
  EXPECT_EQ(a.bone(HumanBone::Head), &helmet);
  EXPECT_STREQ(human_bone_name(HumanBone::RightLowerLeg), "RightLowerLeg");
}

}  // namespace
}  // namespace eng
