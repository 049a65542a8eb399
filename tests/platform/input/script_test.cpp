/*
 * Replays JSON input scripts through a scene and checks what arrives. Text is parsed into a
 * script, play_input_script ties it to a scene, and each scene.frame call then delivers that
 * frame's events into the shared input() state, which the tests read straight after. Script frame
 * 0 is the first scene.frame call after play_input_script, so the assertions depend on the exact
 * number and order of those calls. Text that cannot be used yields no script and a message that
 * starts with file and line.
 */
#include <gtest/gtest.h>

#include "platform/input/input.h"
#include "platform/scene/scene.h"

namespace eng {
namespace {

TEST(InputScript, ErrorsNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"[\n{\"frame\": 1, \"key\": \"down\", \"name\": \"V\"},\n{\"frame\": 2, \"touch\": "
       "\"held\", "
       "\"id\": 0, \"x\": 1, \"y\": 2}\n]",
       "s.json:3: \"touch\" must be \"began\", \"moved\", \"ended\" or \"canceled\""},
      {"[\n  {\"frame\": -1, \"mouse\": \"down\"}\n]",
       "s.json:2: \"frame\" must be a whole number from 0"},
      {"[\n{\"frame\": 0},\n]",
       "s.json:3: not valid JSON: syntax error while parsing value - unexpected ']'; expected "
       "'[', '{', or a literal"},
      {"[\n{\"frame\": 0, \"touch\": \"began\", \"id\": 0,\n \"x\": 1e999, \"y\": 0}\n]",
       "s.json:3: not valid JSON: number overflow parsing '1e999'"},
      {"[\n{\"frame\": 0, \"touch\": \"began\", \"id\": 0, \"x\": 1e300, \"y\": 0}\n]",
       "s.json:2: \"x\" is out of range"},
      {"[{\"frame\": 0, \"touch\": \"began\", \"id\": 4294967296, \"x\": 1, \"y\": 0}]",
       "s.json:1: a touch needs a whole \"id\""},
      {"[\n{\"frame\": 0,\n \"frame\": 1, \"key\": \"down\", \"name\": \"V\"}]",
       "s.json:3: not valid JSON: the key 'frame' is given twice"},
      {"[\n{\"frame\": 0, \"jump\": 1}\n]",
       "s.json:2: an event needs one of \"touch\", \"mouse\", \"key\" or \"click\""},
      {"[{\"frame\": 0, \"touch\": \"began\", \"id\": 0, \"x\": 1}]", "s.json:1: missing \"y\""},
      {"{\"frame\": 0}", "s.json:1: an input script is an array of events"},
      {"[\n{\"frame\": 0, \"key\": \"down\", \"name\": \"space\"},\n{\"frame\": 1, \"key\": "
       "\"up\", \"name\": \"Spcae\"}\n]",
       "s.json:3: unknown key name \"Spcae\" (key names are the platform's: \"A\", \"Space\", "
       "\"Escape\", \"Left\", ...)"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_input_script("s.json", c.text, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  std::string error;
  EXPECT_FALSE(load_input_script("/nonexistent/s.json", error));
  EXPECT_EQ(error, "/nonexistent/s.json:1: cannot read the input script");
}

TEST(InputScript, EventsArriveAtTheirFrames) {
  Scene scene;
  std::string error;
  // The events are listed out of order, frame 2 before frame 1, and must still arrive by frame
  // number. Frame 3 carries a touch and a mouse event together.
  auto script = parse_input_script("s.json", R"([
    {"frame": 2, "touch": "began", "id": 3, "x": 10, "y": 20},
    {"frame": 1, "key": "down", "name": "V"},
    {"frame": 3, "touch": "moved", "id": 3, "x": 30, "y": 20},
    {"frame": 3, "mouse": "down"},
    {"frame": 4, "touch": "ended", "id": 3, "x": 30, "y": 20}
  ])",
                                   error);
  ASSERT_TRUE(script) << error;
  play_input_script(scene, *script);
  Input& in = input();
  // The scripted mouse press has no position, so the pointer is put at (7, 8) beforehand for it to
  // inherit.
  in.feed({InputEvent::Kind::MouseMove, 0, {7, 8}, {}});
  scene.frame(0.016f);  // frame 0
  EXPECT_FALSE(in.key("V"));
  scene.frame(0.016f);  // frame 1
  EXPECT_TRUE(in.key_down("V"));
  EXPECT_EQ(in.touch_count(), 0u);
  scene.frame(0.016f);  // frame 2
  // An ASSERT, because touches()[0] is read next and needs an element.
  ASSERT_EQ(in.touch_count(), 1u);
  EXPECT_EQ(in.touches()[0].phase, TouchPhase::Began);
  scene.frame(0.016f);  // frame 3
  EXPECT_EQ(in.touches()[0].phase, TouchPhase::Moved);
  EXPECT_FLOAT_EQ(in.touches()[0].position.x, 30);
  EXPECT_TRUE(in.mouse_button_down(0));
  EXPECT_FLOAT_EQ(in.mouse_position().x, 7);  // pressed where the pointer was
  scene.frame(0.016f);                        // frame 4
  // A touch is still listed on the frame it ends.
  EXPECT_EQ(in.touches()[0].phase, TouchPhase::Ended);
}

TEST(InputScript, ClickPressesAtTheResolvedCentreAndReleasesNextFrame) {
  Scene scene;
  set_click_resolver([](std::string_view path, Vec2& centre, std::string& error) {
    if (path != "HUD/Button") {
      error = "no interface element at \"" + std::string(path) + "\"";
      return false;
    }
    centre = {100, 200};
    return true;
  });
  std::string error;
  // Parsing accepts HUD/Missing although the resolver refuses it: an unknown element has no effect
  // until its frame is played.
  auto script = parse_input_script(
      "s.json",
      "[{\"frame\": 0, \"click\": \"HUD/Missing\"}, {\"frame\": 1, \"click\": \"HUD/Button\"}]",
      error);
  ASSERT_TRUE(script) << error;
  play_input_script(scene, *script);
  Input& in = input();
  scene.frame(0.016f);
  EXPECT_FALSE(in.mouse_button(0));
  scene.frame(0.016f);
  EXPECT_TRUE(in.mouse_button_down(0));
  EXPECT_FLOAT_EQ(in.mouse_position().x, 100);
  EXPECT_FLOAT_EQ(in.mouse_position().y, 200);
  // The script holds nothing for frame 2; the release comes from the click of frame 1.
  scene.frame(0.016f);
  EXPECT_TRUE(in.mouse_button_up(0));
  // The resolver is set by a free function, not on this scene, so it would otherwise outlast the
  // test.
  set_click_resolver(nullptr);
}

}  // namespace
}  // namespace eng
