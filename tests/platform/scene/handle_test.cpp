#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/scene/scene.h"

namespace eng {
namespace {

struct Mark : Component {
  int value = 0;
};

struct Ticker : Component {
  int* ticks = nullptr;
  Routine tick() {
    for (;;) {
      ++*ticks;
      co_await next_frame();
    }
  }
};

// Handles into two scenes alive at once, the scenes destroyed in either order: every handle
// keeps finding its own scene's target while that scene lives, and nothing after.
TEST(Handles, TwoScenesDestroyedInEitherOrder) {
  for (const bool older_first : {true, false}) {
    SCOPED_TRACE(older_first ? "older scene destroyed first" : "newer scene destroyed first");
    auto older = std::make_unique<Scene>();
    auto newer = std::make_unique<Scene>();
    Object& a = older->create("A");
    Object& b = newer->create("B");
    Ref<Object> ra = &a, rb = &b;
    Ref<Mark> ma = &a.add_component<Mark>(), mb = &b.add_component<Mark>();
    ma->value = 1;
    mb->value = 2;
    EXPECT_EQ(ra.get(), &a);
    EXPECT_EQ(rb.get(), &b);

    auto& first = older_first ? older : newer;
    auto& second = older_first ? newer : older;
    Ref<Object>& gone = older_first ? ra : rb;
    Ref<Object>& kept = older_first ? rb : ra;
    Ref<Mark>& kept_mark = older_first ? mb : ma;
    first.reset();
    EXPECT_FALSE(gone);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept_mark->value, older_first ? 2 : 1);
    EXPECT_EQ(&Scene::current(), second.get());

    // The survivor still runs its frame and its routines.
    int ticks = 0;
    Ticker& t = kept->add_component<Ticker>();
    t.ticks = &ticks;
    t.start_routine(t.tick());
    second->frame(1.0f / 60);
    EXPECT_EQ(ticks, 2);

    second.reset();
    EXPECT_FALSE(kept);
    EXPECT_FALSE(kept_mark);
    EXPECT_FALSE(Scene::exists());
  }
}

// A scene made after another died may take its place in the table of scenes; handles into
// the dead one still find nothing.
TEST(Handles, AHandleIntoADeadSceneFindsNothingInItsSuccessor) {
  Ref<Object> stale;
  {
    Scene s;
    stale = &s.create("Old");
  }
  Scene fresh;
  std::vector<Ref<Object>> made;
  for (int i = 0; i < 4; ++i) made.emplace_back(&fresh.create("New"));
  EXPECT_EQ(stale.handle().index, made[0].handle().index);
  EXPECT_FALSE(stale);
  EXPECT_TRUE(made[0]);
}

}  // namespace
}  // namespace eng
