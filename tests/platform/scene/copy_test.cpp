/*
 * Checks how a scene duplicates trees of objects, comparing a copy's names, flags, pose and
 * references with those of its source. The tests share the Part component, whose fields method
 * lists the data that travels with a copy, and each test builds its own Scene. They cover
 * templates, live objects, a copy placed beneath its own source, and templates held inside
 * templates.
 */
#include <gtest/gtest.h>

#include "platform/scene/scene.h"

namespace eng {
namespace {

struct Part : Component {
  int value = 0;
  Ref<Object> target;
  Ref<Part> sibling;
  std::vector<Ref<Object>> list;
  // Left out of fields, so a copy starts with the default here instead of the source's value.
  Local<int> runtime;
  void fields(Fields& f) override {
    f("value", value)("target", target)("sibling", sibling)("list", list);
  }
};

TEST(Copy, RemapsInsideReferencesAndKeepsOutsideOnes) {
  Scene scene;
  Object& outside = scene.create("Outside");
  Object& t = scene.create_template("Car");
  Object& body = scene.create("Body", &t);
  Object& wheel = scene.create("Wheel", &body);
  Part& pt = t.add_component<Part>();
  Part& pw = wheel.add_component<Part>();
  pt.value = 7;
  pt.target = &wheel;
  pt.sibling = &pw;
  // One reference inside the copied tree, one outside it and one empty, so a single list shows all
  // three outcomes of remapping.
  pt.list = {&body, &outside, Ref<Object>()};
  pt.runtime.value = 99;
  pw.target = &t;

  Object& copy = scene.instantiate(t);
  EXPECT_EQ(copy.name(), "Car(Clone)");
  EXPECT_FALSE(copy.is_template());
  EXPECT_TRUE(copy.active_in_scene());
  Object* cwheel = copy.find("Body/Wheel");
  ASSERT_NE(cwheel, nullptr);
  EXPECT_EQ(cwheel->name(), "Wheel");
  Part* cp = copy.get_component<Part>();
  Part* cw = cwheel->get_component<Part>();
  ASSERT_TRUE(cp && cw);
  EXPECT_EQ(cp->value, 7);
  EXPECT_EQ(cp->runtime.value, 0);  // run-time state is not copied
  EXPECT_EQ(cp->target.get(), cwheel);
  EXPECT_EQ(cp->sibling.get(), cw);
  EXPECT_EQ(cp->list[0].get(), copy.find("Body"));
  EXPECT_EQ(cp->list[1].get(), &outside);
  EXPECT_FALSE(cp->list[2]);
  EXPECT_EQ(cw->target.get(), &copy);
  // The template itself is untouched.
  EXPECT_EQ(pt.target.get(), &wheel);
  EXPECT_EQ(pw.target.get(), &t);
}

TEST(Copy, ALiveObjectCopiesWithItsPoseAndActiveFlags) {
  Scene scene;
  Object& a = scene.create("A");
  Object& off = scene.create("Off", &a);
  off.set_active(false);
  a.transform().set_position({1, 2, 3});
  Object& c = scene.instantiate(a, {5, 0, 0}, Quat::euler(0, 90, 0));
  EXPECT_EQ(c.name(), "A(Clone)");
  EXPECT_FLOAT_EQ(c.transform().position().x, 5);
  // A turn of 90 degrees about y carries forward from +z to +x.
  EXPECT_NEAR(c.transform().forward().x, 1, 1e-6f);
  EXPECT_FALSE(c.find("Off")->active_self());
  // Copies of copies keep appending, as a copy's name is its original's.
  EXPECT_EQ(scene.instantiate(c).name(), "A(Clone)(Clone)");
}

TEST(Copy, ACopyUnderItsOwnOriginalCopiesWhatWasThere) {
  Scene scene;
  Object& label = scene.create("Label");
  scene.create("Glyphs", &label);
  Object& outline = scene.instantiate(label, &label);
  EXPECT_EQ(outline.parent(), &label);
  // Only Glyphs. If the copy joined label's children before they were walked, it would be copied
  // into itself and the count would be higher.
  EXPECT_EQ(outline.child_count(), 1u);
  EXPECT_EQ(label.child_count(), 2u);
}

TEST(Copy, NestedTemplateCopiesStayInert) {
  Scene scene;
  Object& inner = scene.create_template("Inner");
  inner.add_component<Part>().value = 3;
  Object& outer = scene.create_template("Outer");
  Object& nested = scene.copy_into_template(inner, &outer);
  EXPECT_TRUE(nested.is_template());
  EXPECT_EQ(nested.name(), "Inner");
  Object& variant = scene.copy_into_template(inner, nullptr);
  EXPECT_TRUE(variant.is_template());
  // Inner, Outer and the variant. The nested copy belongs to Outer's tree and adds no entry of its
  // own.
  EXPECT_EQ(scene.templates().size(), 3u);
  scene.frame(0.02f);
  Object& live = scene.instantiate(outer);
  EXPECT_EQ(live.find("Inner")->get_component<Part>()->value, 3);
  EXPECT_TRUE(live.find("Inner")->active_in_scene());
}

}  // namespace
}  // namespace eng
