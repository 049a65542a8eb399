/*
 * Runs one pair of searchers, FoundInChildren and FoundInParent, over a small tree that changes
 * step by step, and compares their answers with expected names and with the direct lookup. The
 * steps work on one shared scene and build on each other, so their order matters: a later step
 * relies on the objects and flags the earlier ones left.
 */
#include "platform/scene/found.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/scene/scene.h"

namespace eng {
namespace {

struct Shelf : Component {};

std::vector<std::string> names(const std::vector<Shelf*>& found) {
  std::vector<std::string> out;
  for (const Shelf* s : found) out.push_back(s->name());
  return out;
}

// A room whose shelves are searched every frame: each change of the room shows in the next
// search, and the searches agree with the lookups they stand for.
TEST(Found, ShelvesAddedOrRemovedAtRunTimeAreFoundOrForgotten) {
  Scene scene;
  Object& room = scene.create("Room");
  Object& rack = scene.create("Rack", &room);
  scene.create("A", &rack).add_component<Shelf>();
  Object& floor = scene.create("Floor", &room);
  Object& outside = scene.create("Outside");
  // Both searchers outlive all the steps, so an answer kept from before a change would show up as
  // a wrong list.
  FoundInChildren<Shelf> in_room;
  FoundInParent<Shelf> above;
  using Names = std::vector<std::string>;
  EXPECT_EQ(names(in_room.under(room)), Names{"A"});
  EXPECT_EQ(above.of(floor), nullptr);

  // Filled in by the first step and used by later ones. The lambdas capture it by reference, so
  // they see the object once it exists.
  Object* b = nullptr;
  struct Step {
    const char* what;
    std::function<void()> change;
    Names shelves;  // active ones in the room
    Names all;      // inactive ones too
  };
  const Step steps[] = {
      {"a shelf made",
       [&] {
         b = &scene.create("B", &rack);
         b->add_component<Shelf>();
       },
       {"A", "B"},
       {"A", "B"}},
      {"a shelf switched off", [&] { b->set_active(false); }, {"A"}, {"A", "B"}},
      {"its rack switched off", [&] { rack.set_active(false); }, {}, {"A", "B"}},
      {"the rack on again", [&] { rack.set_active(true); }, {"A"}, {"A", "B"}},
      {"a shelf taken out of the room",
       [&] {
         // Switched on again first, so that its absence from both lists can only come from the
         // move to another parent.
         b->set_active(true);
         b->set_parent(&outside);
       },
       {"A"},
       {"A"}},
      {"the floor made a shelf",
       [&] { floor.add_component<Shelf>(); },
       {"A", "Floor"},
       {"A", "Floor"}},
      {"a shelf destroyed",
       [&] {
         scene.destroy(*scene.find("Room/Rack/A"));
         // Destruction takes effect at the end of a frame, so one must run before the search can
         // miss the shelf.
         scene.frame(0.02f);
       },
       {"Floor"},
       {"Floor"}},
      {"a shelf's component destroyed",
       [&] {
         scene.destroy(*floor.get_component<Shelf>());
         scene.frame(0.02f);
       },
       {},
       {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(names(in_room.under(room)), step.shelves);
    EXPECT_EQ(names(in_room.under(room, true)), step.all);
    EXPECT_EQ(above.of(floor), floor.get_component_in_parent<Shelf>());
  }
}

}  // namespace
}  // namespace eng
