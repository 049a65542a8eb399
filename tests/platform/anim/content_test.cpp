/*
 * Checks that clip and controller files are read into the right values, that bad ones are refused
 * with a message pointing at the mistake, and that the authored files work on a figure. The first
 * tests hand JSON text to the parsers, and later ones go through load_asset and
 * load_content_files, which read from the content folder. FigureTest builds on AnimContentTest and
 * plays the figure controller on the test skeleton, comparing bone rotations between idle, running
 * and carrying.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/anim/anim.h"
#include "platform/content/content.h"
#include "platform/scene/scene.h"
#include "tests/platform/anim/figure.h"

namespace eng {
namespace {

using ::testing::HasSubstr;

struct AnimContentTest : ::testing::Test {
  // FigureTest inherits this, so the registration runs once for each of the two suites in the same
  // process and has to stand being repeated.
  static void SetUpTestSuite() { register_anim_types(); }
  Scene scene;
  std::vector<std::string> warnings;

  void SetUp() override {
    install_anim(scene);
    set_log_sink([this](LogLevel level, const std::string& line) {
      if (level >= LogLevel::Warn) warnings.push_back(line);
    });
  }
  // Removes the sink that captures this fixture before the fixture is destroyed.
  void TearDown() override { set_log_sink({}); }
};

TEST_F(AnimContentTest, ClipFilesReadChannelsLengthAndLoop) {
  std::string error;
  auto clip = parse_clip(R"({ "loop": true, "channels": [
      { "path": "Hips", "property": "rotation.x", "curve": { "keys": [[0, 0], [0.8, 10]] } },
      { "path": "Hips", "type": "Image", "property": "color.a", "curve": { "keys": [[0, 1]] } } ] })",
                         "a.json", error);
  ASSERT_NE(clip, nullptr) << error;
  EXPECT_TRUE(clip->loop);
  // No length is given, so it comes from the latest key of the channels: 0.8 in the first, 0 in
  // the second.
  EXPECT_FLOAT_EQ(clip->length, 0.8f);  // the last key
  ASSERT_EQ(clip->channels.size(), 2u);
  EXPECT_EQ(clip->channels[1].type, "Image");

  auto pose = parse_clip(R"({ "channels": [
      { "path": "", "property": "scale.y", "curve": { "keys": [[0, 2]] } } ] })",
                         "pose.json", error);
  ASSERT_NE(pose, nullptr) << error;
  // A pose has its only key at time 0, which would make the length 0. It gets 1 instead, since a
  // clip's length must be above 0.
  EXPECT_FLOAT_EQ(pose->length, 1);
  EXPECT_FALSE(pose->loop);
}

TEST_F(AnimContentTest, BadClipsAreReportedWithFileAndLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"{ \"channels\": [\n { \"path\": \"A\", \"property\": \"rotation.w\", \"curve\": 1 } ] }",
       "c.json:2: /channels/0/property: 'rotation.w' is not position, rotation or scale"},
      {"{ \"channels\": [\n { \"path\": \"A\", \"curve\": 1 } ] }",
       "c.json:2: /channels/0/property: a channel needs a property"},
      {"{ \"channels\": [\n { \"path\": \"A\", \"property\": \"scale.x\",\n \"curve\": { \"keys\": "
       "[] } } ] }",
       "c.json:3: /channels/0/curve: a curve needs keys"},
      {"{ \"channels\": [ { \"path\": \"A\", \"property\": \"position.x\", \"curve\": 1 },\n"
       " { \"path\": \"A\", \"property\": \"position.x\", \"curve\": 2 } ] }",
       "c.json:2: /channels/1/property: 'A' position.x is already animated by channel 0"},
      {"{\n \"length\": 0 }", "c.json:2: /length: a clip's length must be above 0"},
      {"{\n \"lenght\": 1 }", "c.json:2: /lenght"},
      {"{ \"channels\": [\n  ", "c.json:2:"},
  };
  for (const Case& c : cases) {
    std::string error;
    // A failed parse gives null together with the message, never a half-read clip.
    EXPECT_EQ(parse_clip(c.text, "c.json", error), nullptr) << c.text;
    EXPECT_THAT(error, HasSubstr(c.error));
  }
}

TEST_F(AnimContentTest, BadControllersAreReportedWithFileAndLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Thresholds must rise strictly, so two motions at 0.5 are refused and the second is named. A
  // clip that cannot be loaded is reported at its place in the controller. In the last case the
  // layers are empty too, yet the repeated parameter must be named.
  const Case cases[] = {
      {"{ \"layers\": [] }", "k.json:1: /layers: a controller needs a layer"},
      {"{ \"layers\": [\n { \"name\": \"Base\", \"states\": [] } ] }",
       "k.json:2: /layers/0/states: a layer needs a state"},
      {"{ \"layers\": [ { \"states\": [ { \"name\": \"A\" },\n { \"name\": \"A\" } ] } ] }",
       "k.json:2: /layers/0/states/1/name: a second state 'A'"},
      {"{ \"layers\": [ { \"weight\": 2,\n \"states\": [ { \"name\": \"A\" } ] } ] }",
       "k.json:1: /layers/0/weight: a layer's weight is in [0, 1]"},
      {"{ \"layers\": [ { \"default\": \"B\", \"states\": [ { \"name\": \"A\" } ] } ] }",
       "/layers/0/default: no state 'B' in this layer"},
      {"{ \"layers\": [ { \"states\": [ { \"name\": \"A\", \"blend\": {\n \"parameter\": "
       "\"Move\", \"motions\": [] } } ] } ] }",
       "k.json:2: /layers/0/states/0/blend/parameter: no parameter 'Move'"},
      {"{ \"parameters\": [ { \"name\": \"Move\" } ], \"layers\": [ { \"states\": [ { \"name\": "
       "\"A\", \"blend\": { \"parameter\": \"Move\", \"motions\": [\n"
       " { \"clip\": \"anim/idle.json\", \"threshold\": 0.5 },\n"
       " { \"clip\": \"anim/run.json\", \"threshold\": 0.5 } ] } } ] } ] }",
       "k.json:3: /layers/0/states/0/blend/motions/1/threshold: thresholds must rise"},
      {"{ \"layers\": [ { \"states\": [ { \"name\": \"A\",\n \"clip\": \"anim/missing.json\" } ] "
       "} ] }",
       "k.json:2: /layers/0/states/0/clip: asset 'anim/missing.json': "},
      {"{ \"parameters\": [ { \"name\": \"M\" }, { \"name\": \"M\" } ], \"layers\": [] }",
       "/parameters/1/name: a second parameter 'M'"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(parse_controller(c.text, "k.json", error), nullptr) << c.text;
    EXPECT_THAT(error, HasSubstr(c.error));
  }
}

// An absolute name, one that starts by climbing and one that climbs out midway are all refused.
// Either of two messages will do, because the names break the rule in different ways.
TEST_F(AnimContentTest, AssetNamesStayInsideTheContentFolder) {
  for (const char* name : {"/etc/passwd", "../content/anim/idle.json", "anim/../../x.json"}) {
    std::string error;
    EXPECT_FALSE(load_asset<Clip>(name, &error)) << name;
    EXPECT_THAT(error, ::testing::AnyOf(HasSubstr("not a path inside"), HasSubstr("climbs out")));
  }
  std::string error;
  // This name is well formed, so it gets as far as opening the file and fails there with a
  // different message.
  EXPECT_FALSE(load_asset<Controller>("anim/nothing.json", &error));
  EXPECT_THAT(error, HasSubstr("cannot be opened"));
}

// Each entry of the folder is tried both as a clip and as a controller, so new files are covered
// without being listed here.
TEST_F(AnimContentTest, EveryAuthoredClipAndControllerLoads) {
  const auto dir = std::filesystem::path(default_content_dir()) / "anim";
  int clips = 0, controllers = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = "anim/" + e.path().filename().string();
    std::string clip_error, controller_error;
    const bool is_clip = static_cast<bool>(load_asset<Clip>(name, &clip_error));
    const bool is_controller = static_cast<bool>(load_asset<Controller>(name, &controller_error));
    // Exactly one of the two loads has to succeed. A broken file fails both, and both messages are
    // printed, since only one of them is about the type it was meant to be.
    EXPECT_TRUE(is_clip != is_controller)
        << name << ": " << clip_error << " / " << controller_error;
    clips += is_clip;
    controllers += is_controller;
  }
  // Lower bounds keep the test from passing on a nearly empty folder, while leaving room for more
  // files.
  EXPECT_GE(clips, 4);
  EXPECT_GE(controllers, 2);
  const auto finish = load_asset<Controller>("anim/finish_ui.json");
  ASSERT_TRUE(finish);
  EXPECT_EQ(finish->layers[0].states[finish->layers[0].default_state].name, "FinishUIShow");
}

// The default figure: idle to run on "Move", the carrying pose on layer 1.
struct FigureTest : AnimContentTest {
  Animator* figure = nullptr;
  // Numbers the figures so that each gets its own name in the scene.
  int made = 0;
  void SetUp() override {
    // Must come first: it installs the service and the log sink before the figure is made.
    AnimContentTest::SetUp();
    figure = &make();
  }
  Animator& make() {
    Animator& a = test::make_figure(scene, ("Figure" + std::to_string(made++)).c_str());
    a.set_controller(load_asset<Controller>("anim/figure.json"));
    EXPECT_TRUE(a.controller);
    return a;
  }
  // A new figure played for a while with the parameter and the carry weight: the rotations
  // of a leg, an upper arm and a forearm. Figures made by this play in step.
  std::vector<Quat> pose(float move, float carry) {
    Animator& a = make();
    a.set_float("Move", move);
    a.set_layer_weight(1, carry);
    // The first frame shows the start and the other six advance 0.3 s. Older figures move on as
    // well, but their rotations were already copied out, so every result is taken at the same age.
    for (int i = 0; i < 7; ++i) scene.frame(0.05f);
    auto local = [&](const char* path) {
      return a.object().find(path)->transform().local_rotation();
    };
    return {local("Hips/LeftUpperLeg"), local("Hips/Spine/Chest/LeftUpperArm"),
            local("Hips/Spine/Chest/RightUpperArm/RightLowerArm")};
  }
};

TEST_F(FigureTest, EveryChannelFindsItsBoneAndTheHeadIsMapped) {
  scene.frame(0.05f);
  // The message is evaluated only if the check fails, and then there is a first warning to show.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(figure->current_state(), "Move");
  EXPECT_EQ(figure->layer_count(), 2);
  // The carrying layer is authored at weight 0, so a figure does not carry until the game raises
  // it.
  EXPECT_FLOAT_EQ(figure->layer_weight(1), 0);
  EXPECT_EQ(figure->bone(HumanBone::Head), figure->object().find("Hips/Spine/Chest/Head"));
  // Scales set by the game on the head stay: no clip drives them.
  figure->bone(HumanBone::Head)->transform().set_local_scale({0.35f, 0.35f, 0.35f});
  scene.frame(0.05f);
  EXPECT_FLOAT_EQ(figure->bone(HumanBone::Head)->transform().local_scale().x, 0.35f);
}

// In each result, index 0 is the leg, 1 the upper arm and 2 the forearm. Results are compared with
// each other where possible, so the authored angles can change without breaking the test.
TEST_F(FigureTest, RunningSwingsTheLegsAndCarryingHoldsTheArmsForward) {
  const auto idle = pose(0, 0);
  const auto run = pose(0.5f, 0);
  const auto carry_run = pose(0.5f, 1);
  EXPECT_LT(Quat::angle(idle[0], Quat::identity()), 1);
  EXPECT_GT(Quat::angle(run[0], idle[0]), 10);
  // The carrying layer takes the arms and leaves the legs running.
  EXPECT_LT(Quat::angle(carry_run[0], run[0]), 1e-3f);
  // The arm points along its local down axis. The turned vector has length 1, so a z above 0.6
  // puts it within about 53 degrees of straight forward.
  const Vec3 arm = carry_run[1] * Vec3::down();
  EXPECT_GT(arm.z, 0.6f);  // upper arm reaches forward
  const auto carry_idle = pose(0, 1);
  // At weight 1 the carrying layer replaces the arms entirely, so they match whether the legs
  // stand or run.
  EXPECT_LT(Quat::angle(carry_idle[1], carry_run[1]), 1e-3f);
  EXPECT_LT(Quat::angle(carry_idle[2], carry_run[2]), 1e-3f);
}

// The bone path starts at the template's root, Worker, and not at Model, which holds the Animator.
TEST_F(FigureTest, AnAuthoredAnimatorLoadsWithItsControllerAndBoneMap) {
  const auto result = load_content_files(scene, {{"scene/f.json", R"({
    "templates": [ { "name": "Worker", "children": [
      { "name": "Model",
        "components": [ { "type": "Animator", "controller": "anim/figure.json", "speed": 1.5,
                          "apply_root_motion": true,
                          "bones": { "head": "Model/Skeleton/Top" } } ],
        "children": [ { "name": "Base" },
                      { "name": "Skeleton", "children": [ { "name": "Top" } ] } ] } ] } ] })"}});
  ASSERT_TRUE(result.ok) << result.error;
  Object& worker = scene.instantiate(*scene.find_template("Worker"));
  Animator* a = worker.get_component_in_children<Animator>();
  ASSERT_NE(a, nullptr);
  EXPECT_FLOAT_EQ(a->speed, 1.5f);
  EXPECT_TRUE(a->apply_root_motion);
  // Compared with the object inside this instance: the map must lead to the copy's own Top.
  EXPECT_EQ(a->bone(HumanBone::Head), worker.find("Model/Skeleton/Top"));
  EXPECT_EQ(a->current_state(), "Move");

  const auto bad = load_content_files(scene, {{"scene/g.json", R"({
    "templates": [ { "name": "W", "components": [
      { "type": "Animator",
        "controller": "anim/idle.json" } ] } ] })"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_THAT(bad.error, HasSubstr("scene/g.json:4:"));
}

}  // namespace
}  // namespace eng
