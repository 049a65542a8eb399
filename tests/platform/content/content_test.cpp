/*
 * Loads small JSON contents into a Scene and checks what gets built, or which error comes back.
 * The components declared here stand for a game's own: the suite registers them by name, and the
 * loader then creates them, fills them through fields and asks validate whether they hold
 * together. One larger text, kGarage, serves the tests of loading, reloading and dumping, while
 * tables of small broken texts cover the errors. A failed load must report a place and leave the
 * scene without roots or templates. The last tests go through real folders and content paths.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/content/content.h"
#include "platform/scene/event.h"
#include "platform/scene/scene.h"
#include "tests/temp_folder.h"

namespace eng {
namespace {

using ::testing::HasSubstr;

// The simplest component with a rule of its own: a radius of 0 or less makes validate return a
// message, and an empty string means valid.
struct Wheel : Component {
  float radius = 0.3f;
  void fields(Fields& f) override { f("radius", radius); }
  std::string validate() const override { return radius > 0 ? "" : "radius must be above 0"; }
};

// Carries at most two wheels among its children.
struct Axle : Component {
  // The answer depends on the object's children, not on fields. A template can therefore pass by
  // itself while a copy of it fails once the copying node adds a child, which one of the error
  // cases relies on.
  std::string validate() const override {
    int wheels = 0;
    // The comparison adds 1 for a child that carries a Wheel and 0 otherwise. Grandchildren are
    // not counted.
    for (const Object* c : object().children()) wheels += c->get_component<Wheel>() != nullptr;
    return wheels <= 2 ? "" : "an axle carries at most two wheels";
  }
};

// A plain struct, not a Component: it has a non-virtual fields method of its own, and content
// writes it as a nested object inside the component's entry.
struct Settings {
  int count = 0;
  Color tint;
  void fields(Fields& f) { f("count", count)("tint", tint); }
};

// Holds a field of each kind these tests load: numbers, flag, text, vector, rotation, curve,
// nested struct, list, references, template and event. The scalar defaults differ from the values
// in kGarage, so a field the loader skipped would show up in the checks.
struct Car : Component {
  int price = 10;
  float speed = 1;
  bool shiny = false;
  std::string label;
  Vec3 offset;
  Quat turn;
  Curve ease;
  Settings settings;
  std::vector<int> levels;
  Ref<Object> body;
  Ref<Wheel> front;
  Template spare;
  Event on_sold;
  // Left out of fields, so content cannot set it; -1 means that sell has not run.
  int sold_with = -1;

  void fields(Fields& f) override {
    f("price", price)("speed", speed)("shiny", shiny)("label", label)("offset", offset)(
        "turn", turn)("ease", ease)("settings", settings)("levels", levels)("body", body)(
        "front", front)("spare", spare)("on_sold", on_sold);
  }
  // Registered as the operation "sell". The event's argument is written as text in the content,
  // "7", and arrives here as the int 7.
  void sell(int how) { sold_with = how; }
};

struct ContentTest : ::testing::Test {
  // Names must be registered before a load that mentions them, or the loader reports an unknown
  // type or operation. Once for the suite is enough because the registry does not belong to a
  // Scene; the error tests use scenes of their own with the same names.
  static void SetUpTestSuite() {
    register_component<Wheel>("Wheel");
    register_component<Axle>("Axle");
    register_component<Car>("Car");
    register_operation("sell", &Car::sell);
  }
  Scene scene;

  // Each pair is a path and the text of that file. Nothing is read from disk; the path serves to
  // name the file in errors.
  ContentResult load(const std::vector<std::pair<std::string, std::string>>& files) {
    return load_content_files(scene, files);
  }
};

// The Car template holds Body, and Body holds a copy of the Wheel template named Front whose
// radius is overridden from 0.4 to 0.5. Paths in the template's fields start at the template's own
// root, so "Body/Front" needs no "Car" before it, and "." is the root itself. The scene then
// copies Car as Garage/Car1, which makes Front a copy within a copy.
const char* kGarage = R"({
  "templates": [
    { "name": "Wheel", "components": [ { "type": "Wheel", "radius": 0.4 } ] },
    { "name": "Car",
      "components": [ {
        "type": "Car", "price": 25, "speed": 2.5, "shiny": true, "label": "red",
        "offset": [1, 2, 3], "turn": [0, 90, 0],
        "ease": { "keys": [[0, 0], [1, 1]], "post_wrap": "loop" },
        "settings": { "count": 3, "tint": "#ff000080" },
        "levels": [1, 2, 3], "body": "Body", "front": "Body/Front", "spare": "Wheel",
        "on_sold": { "calls": [ { "target": ".", "component": "Car", "call": "sell", "arg": "7" },
                                { "target": "Body", "call": "set_active", "arg": "false" } ] }
      } ],
      "children": [
        { "name": "Body", "position": [0, 1, 0],
          "children": [ { "instance": "Wheel", "name": "Front", "position": [0, 0, 1],
                          "overrides": [ { "type": "Wheel", "fields": { "radius": 0.5 } } ] } ] }
      ] }
  ],
  "scene": [
    { "name": "Garage", "children": [ { "instance": "Car", "name": "Car1", "active": true } ] },
    { "name": "Sign", "active": false }
  ]
})";

TEST_F(ContentTest, LoadsFieldsReferencesInstancesAndTheScene) {
  const ContentResult r = load({{"scene/garage.json", kGarage}});
  ASSERT_TRUE(r.ok) << r.error;
  Object* car = scene.find("Garage/Car1");
  ASSERT_NE(car, nullptr);
  EXPECT_TRUE(car->active_in_scene());
  EXPECT_FALSE(scene.find("Sign")->active_self());
  Car* c = car->get_component<Car>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->price, 25);
  EXPECT_FLOAT_EQ(c->speed, 2.5f);
  EXPECT_TRUE(c->shiny);
  EXPECT_EQ(c->label, "red");
  EXPECT_EQ(c->offset, (Vec3{1, 2, 3}));
  // A turn of 90 degrees about y carries forward onto +x, so x must be close to 1.
  EXPECT_NEAR((c->turn * Vec3::forward()).x, 1, 1e-5f);
  // The keys run from (0, 0) to (1, 1) and the curve loops after the last one, so 1.5 wraps to 0.5
  // and gives 0.5. Without the loop it would stay at the last key's 1.
  EXPECT_FLOAT_EQ(c->ease.evaluate(1.5f), 0.5f);
  EXPECT_EQ(c->settings.count, 3);
  // The last two hex digits of the tint are alpha: 0x80 is 128, of 255.
  EXPECT_NEAR(c->settings.tint.a, 128 / 255.0f, 1e-6f);
  EXPECT_EQ(c->levels, (std::vector<int>{1, 2, 3}));
  // References inside the copy point at the copy's own objects.
  EXPECT_EQ(c->body.get(), car->find("Body"));
  ASSERT_TRUE(c->front);
  EXPECT_EQ(&c->front->object(), car->find("Body/Front"));
  EXPECT_FLOAT_EQ(c->front->radius, 0.5f);  // the override
  // A world position: Body adds 1 in y, Front adds 1 in z, and Car1 sits at the origin.
  EXPECT_FLOAT_EQ(c->front->object().transform().position().z, 1);
  ASSERT_TRUE(c->spare);
  EXPECT_EQ(c->spare.get(), scene.find_template("Wheel"));
  EXPECT_FLOAT_EQ(scene.find_template("Wheel")->get_component<Wheel>()->radius, 0.4f);
  // The template keeps its own references.
  Car* tc = scene.find_template("Car")->get_component<Car>();
  EXPECT_EQ(tc->body.get(), scene.find_template("Car")->find("Body"));

  // Runs both calls of the content in turn: sell on the car and set_active on its Body. Both
  // targets must have been redirected to the copy, which is why the template's sold_with has to
  // stay at -1.
  c->on_sold.invoke();
  EXPECT_EQ(c->sold_with, 7);
  EXPECT_FALSE(car->find("Body")->active_self());
  EXPECT_EQ(tc->sold_with, -1);
}

TEST_F(ContentTest, ReloadRebuildsTheSceneFromTheContent) {
  ASSERT_TRUE(load({{"scene/garage.json", kGarage}}).ok);
  Object* car = scene.find("Garage/Car1");
  // Changes made at run time, to a field and to a name. The reload must drop both: the price
  // returns to 25 and the object is found under its old path again.
  car->get_component<Car>()->price = 999;
  car->set_name("Renamed");
  scene.request_reload();
  scene.frame(0.02f);
  // Looked up afresh, since the pointer in car belongs to the scene before the rebuild and must
  // not be followed after the frame.
  Object* fresh = scene.find("Garage/Car1");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->get_component<Car>()->price, 25);
  // Garage and Sign. Four would mean that the old roots had survived beside the new ones.
  EXPECT_EQ(scene.roots().size(), 2u);
}

TEST_F(ContentTest, DumpListsObjectsWithPoseAndFields) {
  ASSERT_TRUE(load({{"scene/garage.json", kGarage}}).ok);
  const auto dump = nlohmann::json::parse(dump_scene(scene));
  const auto& objects = dump["objects"];
  // Gives a null json value when no object has the path, so a test can tell a missing object from
  // one with wrong values.
  auto find = [&](const std::string& path) {
    for (const auto& o : objects) {
      if (o["path"] == path) return o;
    }
    return nlohmann::json();
  };
  const auto front = find("Garage/Car1/Body/Front");
  ASSERT_FALSE(front.is_null()) << dump.dump(1);
  // The dump gives world positions: (0, 1, 0) of Body plus (0, 0, 1) of Front.
  EXPECT_EQ(front["position"], nlohmann::json({0.0, 1.0, 1.0}));
  EXPECT_EQ(front["components"][0]["type"], "Wheel");
  const auto car = find("Garage/Car1")["components"][0]["fields"];
  // A reference is dumped as the full scene path of its target's object, even for a component, and
  // a template as its name.
  EXPECT_EQ(car["front"], "Garage/Car1/Body/Front");
  EXPECT_EQ(car["spare"], "Wheel");
  EXPECT_EQ(car["levels"], nlohmann::json({1, 2, 3}));
  EXPECT_EQ(find("Sign")["active"], false);
}

// Builds long inputs and the shortened quote expected of them. In the case of the long wrong
// value, "[" and 38 times "1," make 77 characters, and "..." brings the quote to 80.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The files are given to the loader in this order, which matters when a second file clashes with
// the first. The message is a part of the expected error, so a case may leave out the file and
// line.
struct ErrorCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  std::string message;
};

TEST_F(ContentTest, ErrorsNameFileLineAndPathAndLeaveNothingBuilt) {
  const ErrorCase cases[] = {
      {"malformed JSON",
       {{"scene/a.json", "{\n  \"scene\": [\n    { \"name\": \"A\" \n  ]\n}"}},
       "scene/a.json:4: "},
      {"unknown component type",
       {{"scene/a.json",
         "{ \"scene\": [\n { \"name\": \"A\",\n  \"components\": [ { \"type\": \"Nope\" } ] } ] "
         "}"}},
       "scene/a.json:3: /scene/0/components/0/type: unknown component type 'Nope'"},
      {"unknown field",
       {{"scene/a.json",
         "{ \"scene\": [ { \"name\": \"A\", \"components\": [\n { \"type\": \"Car\",\n \"colour\": "
         "1 } ] } ] }"}},
       "scene/a.json:3: /scene/0/components/0/colour: unknown field 'colour'"},
      {"wrong value type",
       {{"scene/a.json",
         "{ \"scene\": [ { \"name\": \"A\", \"components\": [\n { \"type\": \"Car\",\n\n "
         "\"price\": \"ten\" } ] } ] }"}},
       "scene/a.json:4: /scene/0/components/0/price: expected an integer, got \"ten\""},
      {"a reference to nothing",
       {{"scene/a.json",
         "{ \"scene\": [ { \"name\": \"A\", \"components\": [ { \"type\": \"Car\", \"body\": "
         "\"A/Missing\" } ] } ] }"}},
       "scene/a.json:1: /scene/0/components/0/body: no object at 'A/Missing'"},
      {"a component reference to the wrong type",
       {{"scene/a.json",
         "{ \"scene\": [ { \"name\": \"A\", \"components\": [ { \"type\": \"Car\", \"front\": "
         "\"A\" } ] } ] }"}},
       "/scene/0/components/0/front: 'A' has no Wheel"},
      {"an instance of an unknown template",
       {{"scene/a.json", "{ \"scene\": [\n { \"instance\": \"Ghost\" } ] }"}},
       "scene/a.json:2: /scene/0/instance: unknown template 'Ghost'"},
      {"a cycle of instances",
       {{"scene/t.json",
         "{ \"templates\": [\n { \"name\": \"A\", \"children\": [ { \"instance\": \"B\" } ] },\n"
         " { \"name\": \"B\", \"children\": [\n { \"instance\": \"A\" } ] } ] }"}},
       "scene/t.json:4: /templates/1/children/0: instance cycle: A -> B -> A"},
      {"a failed validation",
       {{"scene/a.json",
         "{ \"templates\": [ { \"name\": \"W\",\n \"components\": [ { \"type\": \"Wheel\", "
         "\"radius\": 0 } ] } ] }"}},
       "scene/a.json:2: /templates/0/components/0: radius must be above 0"},
      {"a copy that its node's children make fail, inside a template",
       {{"scene/t.json",
         "{ \"templates\": [ { \"name\": \"Pair\", \"components\": [ { \"type\": \"Axle\" } ], "
         "\"children\": [ { \"name\": \"L\", \"components\": [ { \"type\": \"Wheel\" } ] }, "
         "{ \"name\": \"R\", \"components\": [ { \"type\": \"Wheel\" } ] } ] },\n"
         " { \"name\": \"Cart\", \"children\": [\n { \"instance\": \"Pair\", \"children\": [ "
         "{ \"name\": \"Spare\", \"components\": [ { \"type\": \"Wheel\" } ] } ] } ] } ] }"}},
       "scene/t.json:3: /templates/1/children/0: an axle carries at most two wheels (in this copy "
       "of template 'Pair')"},
      {"a bad event call",
       {{"scene/a.json",
         "{ \"scene\": [ { \"name\": \"A\", \"components\": [ { \"type\": \"Car\", \"on_sold\": { "
         "\"calls\": [ { \"target\": \"A\", \"component\": \"Car\", \"call\": \"buy\" } ] } } ] } "
         "] }"}},
       "/scene/0/components/0/on_sold/calls/0: 'Car' has no operation 'buy'"},
      {"a bad event argument",
       {{"scene/a.json",
         "{ \"scene\": [ { \"name\": \"A\", \"components\": [ { \"type\": \"Car\", \"on_sold\": { "
         "\"calls\": [ { \"target\": \"A\", \"component\": \"Car\", \"call\": \"sell\", \"arg\": "
         "\"x\" } ] } } ] } ] }"}},
       "'x' is not a valid argument of 'Car.sell'"},
      {"two scenes",
       {{"scene/a.json", "{ \"scene\": [] }"}, {"scene/b.json", "{ \"scene\": [] }"}},
       "scene/b.json:1: /scene: a second scene; the first is in scene/a.json"},
      {"a duplicate template",
       {{"scene/a.json", "{ \"templates\": [ { \"name\": \"T\" } ] }"},
        {"scene/b.json", "{ \"templates\": [\n { \"name\": \"T\" } ] }"}},
       "scene/b.json:2: /templates/0/name: template 'T' is also declared in scene/a.json"},
      {"an override of a missing object",
       {{"scene/a.json",
         "{ \"templates\": [ { \"name\": \"T\" } ], \"scene\": [ { \"instance\": \"T\", "
         "\"overrides\": [ { \"path\": \"X\", \"active\": false } ] } ] }"}},
       "/scene/0/overrides/0/path: no object 'X' in 'T'"},
      {"an unknown node entry",
       {{"scene/a.json", "{ \"scene\": [ { \"name\": \"A\", \"postion\": [0, 0, 0] } ] }"}},
       "/scene/0/postion: unknown entry 'postion'"},
      {"a number outside double range",
       {{"scene/a.json", "{ \"scene\": [ { \"name\": \"A\",\n \"position\": [0, 1e999, 0] } ] }"}},
       "scene/a.json:2: /scene/0/position/1: number overflow parsing '1e999'"},
      {"a key given twice",
       {{"scene/a.json", "{ \"scene\": [ { \"name\": \"A\",\n \"name\": \"B\" } ] }"}},
       "scene/a.json:2: /scene/0/name: the key 'name' is given twice"},
      {"an override of a missing grandchild",
       {{"scene/a.json",
         "{ \"templates\": [ { \"name\": \"T\", \"children\": [ { \"name\": \"Body\" } ] } ], "
         "\"scene\": [ { \"instance\": \"T\", \"overrides\": [ { \"path\": \"Body/Wheel\", "
         "\"active\": false } ] } ] }"}},
       "/scene/0/overrides/0/path: no object 'Body/Wheel' in 'T': 'Body' has no child 'Wheel'"},
      {"an override of a missing component without fields",
       {{"scene/a.json",
         "{ \"templates\": [ { \"name\": \"W\", \"components\": [ { \"type\": \"Wheel\" } ] } "
         "], \"scene\": [ { \"instance\": \"W\", \"overrides\": [ { \"type\": \"Wheel\", "
         "\"index\": 1, \"active\": false } ] } ] }"}},
       "/scene/0/overrides/0/index: '#scene/W' has no Wheel #1"},
      {"an override index past any int",
       {{"scene/a.json",
         "{ \"templates\": [ { \"name\": \"W\", \"components\": [ { \"type\": \"Wheel\" } ] } "
         "], \"scene\": [ { \"instance\": \"W\", \"overrides\": [ { \"type\": \"Wheel\", "
         "\"index\": 4294967296, \"fields\": { \"radius\": 1 } } ] } ] }"}},
       "/scene/0/overrides/0/index: '#scene/W' has no Wheel #4294967296"},
      {"a long wrong value, quoted short",
       {{"scene/a.json",
         "{ \"scene\": [ { \"name\": \"A\", \"components\": [ { \"type\": "
         "\"Car\", \"price\": [" +
             repeat("1,", 5000) + "1] } ] } ] }"}},
       "/scene/0/components/0/price: expected an integer, got [" + repeat("1,", 38) + "..."},
      {"a bad vector",
       {{"scene/a.json", "{ \"scene\": [ { \"name\": \"A\", \"position\": [0, 0] } ] }"}},
       "/scene/0/position: expected [x, y, z], got [0,0]"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scene for each case, so what one case leaves behind cannot hide or cause the failure
    // of the next.
    Scene s;
    const ContentResult r = load_content_files(s, c.files);
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.error, HasSubstr(c.message));
    // Holds also where part of the content was good, as with the first of two files that declare
    // the same template.
    EXPECT_TRUE(s.roots().empty());
    EXPECT_TRUE(s.templates().empty());
  }
}

// Each would overflow the stack of a reader that follows it down.
TEST_F(ContentTest, DeepNestingIsRefusedWithItsPlace) {
  std::string children = "{ \"templates\": [\n";
  // Opens 5000 nodes inside one another; the next loop closes them, so the text is well formed and
  // its depth is the sole fault.
  for (int i = 0; i < 5000; ++i) children += "{ \"name\": \"N\", \"children\": [";
  for (int i = 0; i < 5000; ++i) children += "] }";
  children += "] }";
  std::string instances = "{ \"templates\": [\n";
  std::string spares = "{ \"templates\": [\n";
  // Two chains in which T0 leads to T1 and so on up to T5000, one through instances and one
  // through a template field. The JSON itself stays shallow; the depth appears when the loader
  // follows the names from template to template.
  for (int i = 0; i < 5000; ++i) {
    const std::string name = "\"T" + std::to_string(i) + "\"",
                      next = "\"T" + std::to_string(i + 1) + "\"";
    instances += "{ \"name\": " + name + ", \"children\": [ { \"instance\": " + next + " } ] },\n";
    spares += "{ \"name\": " + name +
              ", \"components\": [ { \"type\": \"Car\", \"spare\": " + next + " } ] },\n";
  }
  // T5000 leads nowhere, which ends the chain. Otherwise the error could be an unknown template
  // instead of the depth.
  instances += "{ \"name\": \"T5000\" } ] }";
  spares += "{ \"name\": \"T5000\" } ] }";
  const ErrorCase cases[] = {
      {"arrays",
       {{"scene/a.json",
         "{\n \"scene\": " + std::string(100000, '[') + std::string(100000, ']') + " }"}},
       "scene/a.json:2: /scene/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/"},
      {"children", {{"scene/a.json", children}}, "/children/0/children/0/children/0/children/0/"},
      {"instances", {{"scene/a.json", instances}}, "nested more than 256 levels deep"},
      {"template fields", {{"scene/a.json", spares}}, "nested more than 256 levels deep"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    const ContentResult r = load_content_files(s, c.files);
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.error, HasSubstr(c.message));
    EXPECT_THAT(r.error, HasSubstr("levels deep"));
    // The place of a deeply nested entry is itself a very long path, so this bound makes sure that
    // the message cuts it short.
    EXPECT_LT(r.error.size(), 2000u);
    EXPECT_TRUE(s.templates().empty());
  }
}

TEST_F(ContentTest, AFolderWithoutASceneIsAnError) {
  const ww::testing::TempFolder folder{"ww_content"};
  const std::filesystem::path& dir = folder.path();
  std::filesystem::create_directories(dir / "scene");
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // load_content reads it.
  std::ofstream(dir / "scene" / "t.json") << "{ \"templates\": [ { \"name\": \"T\" } ] }";
  Scene s;
  const ContentResult r = load_content(s, dir.string());
  EXPECT_FALSE(r.ok);
  // The error names the folder, not a file, because t.json is valid by itself and it is the set of
  // files that lacks a scene.
  EXPECT_EQ(r.error, (dir / "scene").string() +
                         ": no file here holds a \"scene\" (the scene's root objects)");
  EXPECT_TRUE(s.templates().empty());
}

TEST_F(ContentTest, ContentFilesStayInsideTheContentFolder) {
  std::string error;
  // A refused path gives an empty string and a reason in error. An absolute path is refused as
  // such, while "meshes/../../secret" goes one folder down and two up, and so ends outside.
  EXPECT_EQ(content_file("/etc/passwd", error), "");
  EXPECT_THAT(error, HasSubstr("not a path inside"));
  EXPECT_EQ(content_file("meshes/../../secret", error), "");
  EXPECT_THAT(error, HasSubstr("climbs out"));
  EXPECT_THAT(content_file("meshes/car.json", error), HasSubstr("meshes/car.json"));
}

}  // namespace
}  // namespace eng
