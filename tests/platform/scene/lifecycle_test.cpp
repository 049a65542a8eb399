/*
 * Pins down when component hooks run and how a scene's frame, time, lookups and destruction
 * behave. Components from recorder.h append a line per hook to one shared journal; a test acts on
 * a scene, then takes the journal and compares the order. Taking it also empties it, so lines left
 * from setup must be taken before the action under test. Destruction and reload requests are only
 * carried out at the end of a frame, which is why many tests call frame before looking at the
 * result.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "tests/platform/scene/recorder.h"

namespace eng {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Lifecycle;
using testing::Recorder;
using testing::take_journal;

constexpr float kFrame = 1.0f / 60.0f;

struct Marker : Component {};
struct OtherMarker : Component {};

struct LifecycleTest : ::testing::Test {
  Scene scene;
  // The journal is a static shared by the whole program, so lines left by an earlier test are
  // dropped here.
  void SetUp() override { take_journal(); }
};

struct OrderCase {
  const char* name;
  std::function<void(Scene&)> setup;   // journal is cleared after this
  std::function<void(Scene&)> action;  // what the journal then records
  std::vector<std::string> expected;
};

// A template with A (parent) over B (child), both with a Lifecycle component.
Object& make_pair_template(Scene& s) {
  Object& t = s.create_template("A");
  t.add_component<Lifecycle>();
  Object& b = s.create("B", &t);
  b.add_component<Lifecycle>();
  return t;
}

TEST_F(LifecycleTest, OrderTable) {
  const OrderCase cases[] = {
      {"copy runs awake then enable, object by object, parent first",
       [](Scene& s) { make_pair_template(s); },
       [](Scene& s) { s.instantiate(*s.find_template("A")); },
       {"A(Clone).awake", "A(Clone).enable", "B.awake", "B.enable"}},
      {"a template never runs",
       [](Scene& s) { make_pair_template(s); },
       [](Scene& s) { s.frame(kFrame); },
       {}},
      {"deactivating the parent disables both; reactivating enables without awake",
       [](Scene& s) { s.instantiate(make_pair_template(s)); },
       [](Scene& s) {
         Object& a = *s.find("A(Clone)");
         // The children's own flags stay on throughout. B is disabled and enabled only because its
         // parent changes, and neither object wakes a second time.
         a.set_active(false);
         a.set_active(true);
       },
       {"A(Clone).disable", "B.disable", "A(Clone).enable", "B.enable"}},
      {"an inactive child wakes at its first activation",
       [](Scene& s) {
         Object& t = make_pair_template(s);
         // Switched off in the template, so the copy's B starts inactive and its awake is held
         // back until the action turns it on.
         t.find("B")->set_active(false);
         s.instantiate(t);
       },
       [](Scene& s) { s.find("A(Clone)/B")->set_active(true); },
       {"B.awake", "B.enable"}},
      {"start runs once, before the first update",
       [](Scene& s) { s.create("R").add_component<Lifecycle>(); },
       [](Scene& s) {
         s.frame(kFrame);
         // The second frame would add another R.start if start were tied to the frame and not to
         // the component's first one.
         s.frame(kFrame);
       },
       {"R.start"}},
      {"destroy waits for the end of the frame, disabling first",
       [](Scene& s) { s.instantiate(make_pair_template(s)); },
       [](Scene& s) {
         s.destroy(*s.find("A(Clone)"));
         // Still found right after the call, as the request only marks the object. Both objects
         // also get their start in this last frame before they are disabled.
         ASSERT_NE(s.find("A(Clone)"), nullptr);
         s.frame(kFrame);
       },
       {"A(Clone).start", "B.start", "A(Clone).disable", "B.disable", "A(Clone).destroy",
        "B.destroy"}},
      {"a delayed destroy takes effect at the first frame past the delay",
       [](Scene& s) { s.create("R").add_component<Lifecycle>(); },
       [](Scene& s) {
         s.destroy(*s.find("R"), 0.06f);
         // Three frames come to 0.05 s, short of the 0.06 s delay; the fourth brings 0.067 s and
         // the object goes.
         for (int i = 0; i < 3; ++i) s.frame(kFrame);
         ASSERT_NE(s.find("R"), nullptr);
         s.frame(kFrame);
         ASSERT_EQ(s.find("R"), nullptr);
       },
       {"R.start", "R.disable", "R.destroy"}},
      {"disabling a component runs on_disable only for it",
       [](Scene& s) {
         Object& r = s.create("R");
         r.add_component<Lifecycle>();
         r.add_component<Lifecycle>();
       },
       [](Scene& s) {
         // R carries two of these components, so a single disable and a single enable line prove
         // that the other one was left alone.
         s.find("R")->components()[1]->set_enabled(false);
         s.find("R")->components()[1]->set_enabled(true);
       },
       {"R.disable", "R.enable"}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scene for each case, so objects found by name cannot come from an earlier one.
    Scene s;
    c.setup(s);
    take_journal();
    c.action(s);
    EXPECT_EQ(take_journal(), c.expected);
  }
}

TEST_F(LifecycleTest, FramePhasesRunInOrder) {
  scene.create("R").add_component<Recorder>();
  take_journal();
  // One full physics step, so fixed runs once, ahead of update. The 0.01 s of the next frame is
  // kept and counts towards the frame after it.
  scene.frame(0.02f);
  EXPECT_THAT(take_journal(), ElementsAre("R.start", "R.fixed", "R.update", "R.late"));
  scene.frame(0.01f);  // half a step: no physics this frame
  EXPECT_THAT(take_journal(), ElementsAre("R.update", "R.late"));
  scene.frame(0.05f);  // 0.06 s accumulated: three steps
  EXPECT_THAT(take_journal(), ElementsAre("R.fixed", "R.fixed", "R.fixed", "R.update", "R.late"));
}

// Destroys a sibling and itself, and creates an object, all during update.
struct Meddler : Component {
  Ref<Object> victim;
  void update() override {
    testing::journal().push_back("meddle");
    if (victim) scene().destroy(*victim);
    Object& born = scene().create("Born");
    born.add_component<Recorder>();
  }
};

TEST_F(LifecycleTest, DestroyAndCreateDuringUpdate) {
  Object& m = scene.create("M");
  Object& v = scene.create("V");
  v.add_component<Recorder>();
  // Added after V's Recorder, though M was created before V. The expected order, V.update before
  // meddle, therefore follows the adding of components and not the creation of objects.
  m.add_component<Meddler>().victim = &v;
  scene.frame(kFrame);
  // The victim still runs in the frame it was destroyed; the newcomer wakes at once but
  // joins the per-frame hooks only from its start in the next frame.
  EXPECT_THAT(take_journal(),
              ElementsAre("V.awake", "V.enable", "V.start", "V.update", "meddle", "Born.awake",
                          "Born.enable", "V.late", "V.disable", "V.destroy"));
  EXPECT_EQ(scene.find("V"), nullptr);
  // Stops the Meddler from creating a second Born, which would add its own lines to the next
  // frame. That frame has a fixed line because two frames of 1/60 s pass 0.02 s, while the first
  // alone did not.
  m.components()[0]->set_enabled(false);
  scene.frame(kFrame);
  EXPECT_THAT(take_journal(), ElementsAre("Born.start", "Born.fixed", "Born.update", "Born.late"));
}

// Looks for an active child's component while it wakes.
struct FindsChild : Component {
  bool found = false;
  // Records what the search sees at the moment of waking. The result depends on the child being
  // active already, although the parent wakes first.
  void awake() override { found = object().get_component_in_children<Marker>() != nullptr; }
};

TEST_F(LifecycleTest, AwakeSeesTheWholeCopyActive) {
  Object& t = scene.create_template("T");
  FindsChild& f = t.add_component<FindsChild>();
  scene.create("Child", &t).add_component<Marker>();
  // The template's own component never woke, so the flag the copy sets below is its own doing.
  EXPECT_FALSE(f.found);
  Object& copy = scene.instantiate(t);
  EXPECT_TRUE(copy.get_component<FindsChild>()->found);
}

TEST_F(LifecycleTest, HandlesTurnFalseWhenTheTargetIsDestroyed) {
  Object& o = scene.create("O");
  Lifecycle& c = o.add_component<Lifecycle>();
  Ref<Object> ro = &o;
  Ref<Lifecycle> rc = &c;
  scene.destroy(c);
  // The handle holds until the frame ends, so code running later in the same frame can still use
  // the component.
  EXPECT_TRUE(rc);
  scene.frame(kFrame);
  EXPECT_FALSE(rc);
  EXPECT_TRUE(ro);
  scene.destroy(o);
  scene.frame(kFrame);
  EXPECT_FALSE(ro);
  // The slot is reused by a new object; the old handle still finds nothing.
  Object& fresh = scene.create("Fresh");
  // Same index, yet the old handle must stay empty, so a handle cannot be judged by its index
  // alone.
  EXPECT_EQ(fresh.handle().index, ro.handle().index);
  EXPECT_FALSE(ro);
}

TEST_F(LifecycleTest, DestroyingAParentDestroysItsSubtree) {
  Object& a = scene.create("A");
  Object& b = scene.create("B", &a);
  Ref<Object> rb = &b;
  scene.destroy(a);
  scene.frame(kFrame);
  EXPECT_FALSE(rb);
  // Only A was handed to destroy; B went with it and was not moved up to become a root.
  EXPECT_TRUE(scene.roots().empty());
}

TEST_F(LifecycleTest, LookupsWithAndWithoutInactive) {
  Object& root = scene.create("Root");
  Object& a = scene.create("A", &root);
  Object& a1 = scene.create("A1", &a);
  Object& b = scene.create("B", &root);
  Marker& ma1 = a1.add_component<Marker>();
  Marker& mb = b.add_component<Marker>();
  OtherMarker& on_a = a.add_component<OtherMarker>();
  EXPECT_EQ(root.get_component_in_children<Marker>(), &ma1);  // depth first
  // A1 lies one level deeper than B but comes first, because A's branch is finished before B is
  // visited.
  EXPECT_EQ(root.get_components_in_children<Marker>(), (std::vector<Marker*>{&ma1, &mb}));
  EXPECT_EQ(a1.get_component_in_parent<OtherMarker>(), &on_a);
  a.set_active(false);
  // A1's own flag is still on; it is skipped because its parent is off. Passing true brings it
  // back into the search.
  EXPECT_EQ(root.get_component_in_children<Marker>(), &mb);
  EXPECT_EQ(root.get_component_in_children<Marker>(true), &ma1);
  EXPECT_EQ(a1.get_component_in_parent<OtherMarker>(), nullptr);
  EXPECT_EQ(a1.get_component_in_parent<OtherMarker>(true), &on_a);
  EXPECT_EQ(root.find("A/A1"), &a1);
  EXPECT_EQ(a1.path(), "Root/A/A1");
  EXPECT_EQ(scene.find("Root/B"), &b);
  EXPECT_EQ(b.sibling_index(), 1u);
}

TEST_F(LifecycleTest, SetParentRefusesCyclesAndKeepsTheWorldPose) {
  Object& a = scene.create("A");
  Object& b = scene.create("B", &a);
  a.transform().set_position({1, 0, 0});
  b.set_parent(nullptr);
  // B sat at its parent's origin, so its world x was 1. Detaching keeps that and changes the local
  // position instead.
  EXPECT_NEAR(b.transform().position().x, 1, 1e-6f);
  b.set_parent(&a);
  a.set_parent(&b);  // would be a cycle: refused
  EXPECT_EQ(a.parent(), nullptr);
  EXPECT_EQ(b.parent(), &a);
}

TEST_F(LifecycleTest, ReparentingUnderAnInactiveObjectDisables) {
  Object& off = scene.create("Off");
  off.set_active(false);
  Object& x = scene.create("X");
  x.add_component<Lifecycle>();
  take_journal();
  x.set_parent(&off);
  // X was never switched off itself. Its new parent alone makes it inactive, and that runs
  // on_disable just as a direct switch would.
  EXPECT_FALSE(x.active_in_scene());
  EXPECT_THAT(take_journal(), ElementsAre("X.disable"));
}

TEST_F(LifecycleTest, TimeCapsTheFrameAndScales) {
  scene.frame(1.0f);
  // A frame of 1 s is cut to a third of a second for game time, while the unscaled value keeps the
  // full length.
  EXPECT_FLOAT_EQ(scene.time().delta_time, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(scene.time().unscaled_delta_time, 1.0f);
  scene.time().time_scale = 0.5f;
  scene.frame(0.1f);
  EXPECT_FLOAT_EQ(scene.time().delta_time, 0.05f);
  // Game time adds the capped third and then 0.1 s at half scale, 0.05 s. Real time adds the uncut
  // 1 s and 0.1 s.
  EXPECT_NEAR(scene.time().time, 1.0 / 3.0 + 0.05, 1e-6);
  EXPECT_NEAR(scene.time().realtime, 1.1, 1e-6);
  EXPECT_EQ(scene.time().frame_count, 2);
  scene.time().time_scale = 0;
  const int64_t steps = scene.time().step_count;
  // With a scale of zero no game time builds up, so no physics step falls due however long the
  // frame is.
  scene.frame(0.1f);
  EXPECT_EQ(scene.time().step_count, steps);
}

// Burns a little time in update so that phase shows up.
struct Busy : Component {
  void update() override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (std::chrono::steady_clock::now() < until) {
    }
  }
};

TEST_F(LifecycleTest, TimingsSplitTheFrameByPhase) {
  scene.create("B").add_component<Busy>();
  scene.frame(kFrame);
  const FrameTimings& t = scene.timings();
  // Timings are in seconds, so the 2 ms spent in Busy reads as at least 0.002.
  EXPECT_GE(t.update, 0.002);
  EXPECT_LT(t.physics, t.update);
  EXPECT_GE(t.total(), t.update);
}

TEST_F(LifecycleTest, ReloadRebuildsAtTheEndOfTheFrame) {
  int builds = 0;
  scene.set_reload_handler([&](Scene& s) {
    ++builds;
    s.create("Fresh");
  });
  scene.create("Old").add_component<Lifecycle>();
  take_journal();
  scene.request_reload();
  // The request alone changes nothing. Old lives through one more frame, which is why its start
  // still appears in the journal before the disable and destroy.
  EXPECT_NE(scene.find("Old"), nullptr);
  scene.frame(kFrame);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(scene.find("Old"), nullptr);
  EXPECT_NE(scene.find("Fresh"), nullptr);
  EXPECT_THAT(take_journal(), ElementsAre("Old.start", "Old.disable", "Old.destroy"));
}

}  // namespace
}  // namespace eng
