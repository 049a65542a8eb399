/*
 * Tests how the crash dummy switches between animation and physics: blending from its present pose
 * into a clip, and falling as jointed bodies after a knock. DummyScene loads the authored dummy
 * onto a floor, and quiet() makes dummies that act only when a test calls them. The blend tests
 * run a second dummy with its Ragdoll disabled as a reference for the plain animation. The knock
 * tests start ie_Ragdoll as a routine, whose effects appear over the following frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "core/register.h"
#include "platform/anim/anim.h"
#include "platform/content/content.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "player/dummy.h"
#include "player/ragdoll.h"
#include "tests/platform/expect_vec.h"

namespace ww {
namespace {

// Without the environment variable the path is relative to the working directory. A file that
// cannot be opened yields an empty string, with no error raised here.
std::string authored(const std::string& file) {
  const char* dir = std::getenv("WW_CONTENT_DIR");
  std::ifstream in(std::string(dir ? dir : "content") + "/" + file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The authored dummy on a floor, in a scene stepped at 50 frames per second.
struct DummyScene {
  eng::Scene scene;
  // Types are registered before the content that names them is loaded. The floor is 1 thick and
  // centred at -0.5, so its top is at y = 0. Ragdoll bodies ignore each other, which lets several
  // dummies stand on the same spot.
  DummyScene() {
    register_game_types();
    eng::register_physics_types();
    eng::register_anim_types();
    eng::register_render_types();
    eng::install_physics(scene);
    eng::install_anim(scene);
    const eng::ContentResult r = eng::load_content_files(
        scene, {{"scene/dummy.json", authored("scene/dummy.json")},
                {"scene/main.json", R"({ "scene": [ { "name": "Floor", "position": [0, -0.5, 0],
                   "components": [ { "type": "BoxCollider", "size": [40, 1, 40] } ] },
                 { "name": "Physics", "components": [ { "type": "PhysicsSettings", "layers": ["Ragdoll"],
                     "ignore": [ { "a": "Ragdoll", "b": "Ragdoll" } ] } ] } ] })"}});
    EXPECT_TRUE(r.ok) << r.error;
  }
  Ragdoll& dummy(eng::Vec3 at) {
    eng::Object& o = scene.instantiate(*scene.find_template("Crash Dummy"), at, eng::Quat{});
    return *o.get_component<Ragdoll>();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) scene.frame(0.02f);
  }
};

// The absolute value is needed because q and -q are the same rotation, and the limit of 1 keeps
// rounding from pushing acos out of its domain. A product of 0.7071 gives 2 * 45 = 90 degrees.
float angle_between(eng::Quat a, eng::Quat b) {
  const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  return 2 * std::acos(std::min(1.0f, d)) * 180 / 3.14159265f;
}

// A dummy whose own calls are switched off, so that only the test calls the ragdoll.
Ragdoll& quiet(DummyScene& s, eng::Vec3 at) {
  Ragdoll& r = s.dummy(at);
  r.object().get_component<Dummy>()->set_enabled(false);
  return r;
}

TEST(Ragdoll, CreationGathersTheFigureAndWithoutCallsLeavesItKinematicAndAsAnimated) {
  DummyScene s;
  Ragdoll& r = quiet(s, {0, 0, 0});
  // Stands on the same spot as the first, so world positions can be compared bone by bone.
  Ragdoll& plain = quiet(s, {0, 0, 0});  // the animation alone, without the component's blend
  plain.set_enabled(false);
  ASSERT_EQ(r._Rig_S.size(), 11u);
  EXPECT_EQ(r._Ani.get(), r.object().find("Figure")->get_component<eng::Animator>());
  ASSERT_EQ(r._bone_S.size(), 23u);  // the skeleton under child 1 of the model, meshes included
  EXPECT_EQ(r._bone_S[0].get(), r.object().find("Figure/Hips"));
  EXPECT_EQ(r._v_bone_S.size(), 23u);
  EXPECT_EQ(r._q_bone_S.size(), 23u);

  s.frames(100);
  for (const auto& rb : r._Rig_S) EXPECT_TRUE(rb->is_kinematic);
  // A value of 1 means that no blend is under way.
  EXPECT_EQ(r._t_bone, 1);
  for (size_t i = 0; i < r._bone_S.size(); ++i) {
    const eng::Transform& a = r._bone_S[i]->transform();
    const eng::Transform& b = plain._bone_S[i]->transform();
    eng::expect_near(a.position(), b.position(), 1e-5f);
    EXPECT_LT(angle_between(a.rotation(), b.rotation()), 0.1f) << r._bone_S[i]->name();
  }
}

TEST(Ragdoll, ABlendAtFiftyFramesASecondMovesAFifthOnItsFirstFrameAndEndsByTheSixth) {
  DummyScene s;
  Ragdoll& r = quiet(s, {0, 0, 0});
  Ragdoll& plain = quiet(s, {0, 0, 0});
  plain.set_enabled(false);
  s.frames(30);
  const eng::Quat before = r._bone_S[0]->transform().rotation();
  r.fn_Anim_Blend("Run", 0);
  // Starts the same clip from the same time, so this dummy shows the pose the blend is heading
  // for.
  plain._Ani->play("Run", 0, 0);
  EXPECT_EQ(r._t_bone, 0);
  EXPECT_EQ(r._q_bone_S[0], before);

  s.frames(1);
  const float target = angle_between(before, plain._bone_S[0]->transform().rotation());
  ASSERT_GT(target, 5);  // the run turns the hips
  // One frame of 0.02 s covers 0.2 of the way, which is a rate of 10 per second. Five such steps
  // add up to 1, and rounding may call for a sixth.
  EXPECT_NEAR(angle_between(before, r._bone_S[0]->transform().rotation()), 0.2f * target, 0.05f);
  int frames = 1;
  while (r._t_bone < 1 && frames < 10) {
    s.frames(1);
    ++frames;
  }
  EXPECT_GE(frames, 5);
  EXPECT_LE(frames, 6);
  s.frames(1);
  for (size_t i = 0; i < r._bone_S.size(); ++i) {
    EXPECT_LT(angle_between(r._bone_S[i]->transform().rotation(),
                            plain._bone_S[i]->transform().rotation()),
              0.1f)
        << r._bone_S[i]->name();
  }
}

TEST(Ragdoll, AKnockSendsTheHitBodyAlongTheHitAndTheSpineBackTwoStepsLater) {
  DummyScene s;
  Ragdoll& r = quiet(s, {0, 0, 0});
  s.frames(5);
  eng::Rigidbody* hit =
      r.object().find("Figure/Hips/LeftUpperLeg")->get_component<eng::Rigidbody>();
  eng::Rigidbody* spine = r.object().find("Figure/Hips/Spine")->get_component<eng::Rigidbody>();
  r.start_routine(r.ie_Ragdoll(hit, {3, 0, 4}));
  // The animator is off as soon as the routine starts; the bodies turn dynamic by the first frame
  // and have their velocities by the second.
  EXPECT_FALSE(r._Ani->enabled());
  s.frames(1);
  for (const auto& rb : r._Rig_S) EXPECT_FALSE(rb->is_kinematic);
  s.frames(1);
  // The hit vector (3, 0, 4) has length 5. The struck body leaves at 40 m/s along it and the spine
  // at 20 m/s the opposite way.
  eng::expect_near(hit->velocity(), {24, 0, 32});
  eng::expect_near(spine->velocity(), {-12, 0, -16});
}

// How far each jointed bone has moved off the spot its parent holds it at.
float worst_stretch(const Ragdoll& r, const std::map<std::string, eng::Vec3>& rest) {
  float worst = 0;
  for (const auto& rb : r._Rig_S) {
    const eng::Object& o = rb->object();
    // A body without a joint is free to travel, so its distance from the rest position says
    // nothing about stretching.
    if (!o.get_component<eng::Joint>()) continue;
    worst = std::max(worst, (o.transform().local_position() - rest.at(o.name())).length());
  }
  return worst;
}

TEST(Ragdoll, AKnockedDummyFallsInOnePieceAndComesToRest) {
  DummyScene s;
  std::map<std::string, eng::Vec3> rest;
  // Rest positions are read before any frame has run, keyed by bone name; worst_stretch() needs an
  // entry for each jointed bone.
  for (const auto& rb : quiet(s, {0, 0, 0})._Rig_S) {
    rest[rb->object().name()] = rb->object().transform().local_position();
  }
  float x = -10;
  for (const char* bone :
       {"Figure/Hips", "Figure/Hips/Spine/Chest/Head", "Figure/Hips/LeftUpperLeg/LeftLowerLeg"}) {
    SCOPED_TRACE(bone);
    Ragdoll& d = quiet(s, {0, 0, 0});
    // The three dummies stand at x = -5, 0 and 5 and are knocked along z, across their row. Those
    // from earlier rounds stay in the scene.
    d.object().transform().set_position({x += 5, 0, 0});
    s.frames(2);
    d.start_routine(
        d.ie_Ragdoll(d.object().find(bone)->get_component<eng::Rigidbody>(), {0, 0, 5}));
    // The knock's 40 m/s moves a limb further in one step than the joints can follow; they
    // pull it back within a third of a second and hold it from then on.
    float knock = 0, after = 0;
    for (int i = 0; i < 400; ++i) {
      s.frames(1);
      // The first 15 frames, 0.3 s, are judged by the loose limit and the remaining 7.7 s by the
      // strict one.
      float& worst = i < 15 ? knock : after;
      worst = std::max(worst, worst_stretch(d, rest));
    }
    EXPECT_LT(knock, 0.7f);
    EXPECT_LT(after, 0.035f);
    const eng::Vec3 hips = d.object().find("Figure/Hips")->transform().position();
    EXPECT_LT(hips.y, 0.5f);  // down on the floor
    for (const auto& rb : d._Rig_S) {
      // With the floor's top at 0, the limits ask that no body lies far from the hips or has sunk
      // through, and sleeping shows that the motion has really ended.
      EXPECT_LT((rb->object().transform().position() - hips).length(), 1.6f) << rb->object().name();
      EXPECT_GT(rb->object().transform().position().y, -0.05f) << rb->object().name();
      EXPECT_TRUE(rb->is_sleeping()) << rb->object().name();
    }
  }
}

}  // namespace
}  // namespace ww
