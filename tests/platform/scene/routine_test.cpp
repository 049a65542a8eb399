/*
 * Checks when routines, written as coroutines on a component, start, wait, resume and stop. Host
 * supplies small routines that write to a log, and the tests step the scene frame by frame and
 * read what was added. A routine runs at once up to its first wait; after that it goes on only
 * when a frame reaches the time, step or routine it waits for. The host has to be active when the
 * routine starts, and deactivating or destroying it ends the routine.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/scene/scene.h"

namespace eng {
namespace {

using ::testing::ElementsAre;

constexpr float kFrame = 1.0f / 60.0f;

struct Host : Component {
  // Points at a log owned by the test and must be set before a routine starts, as the routines
  // write through it without a check.
  std::vector<std::string>* log = nullptr;

  Routine frames(int n) {
    for (int i = 0; i < n; ++i) {
      log->push_back("frame " + std::to_string(i));
      co_await next_frame();
    }
    log->push_back("frames done");
  }
  Routine timed(float s) {
    log->push_back("wait");
    co_await seconds(s);
    log->push_back("waited at frame " + std::to_string(time().frame_count));
  }
  Routine step() {
    co_await next_physics_step();
    log->push_back("step " + std::to_string(time().step_count));
  }
  Routine outer(int inner_frames) {
    log->push_back("outer");
    // The inner routine runs to its first wait inside this call, so its first line comes before
    // the outer one is suspended.
    co_await start_routine(frames(inner_frames));
    log->push_back("outer done");
  }
  Routine forever() {
    for (;;) {
      log->push_back("tick");
      co_await next_frame();
    }
  }
  Routine named(std::string name, float wait) {
    for (;;) {
      log->push_back(name);
      // A wait of zero means once per frame; otherwise the routine waits by time, so both kinds
      // can be mixed in one ordering test.
      if (wait > 0) {
        co_await seconds(wait);
      } else {
        co_await next_frame();
      }
    }
  }
  Routine waits_for(RoutineRef r) {
    co_await r;
    log->push_back("target ended at frame " + std::to_string(time().frame_count));
  }
};

struct RoutineTest : ::testing::Test {
  Scene scene;
  std::vector<std::string> log;
  // Declared after scene and log because its initialiser uses both, and members are initialised in
  // the order they are declared.
  Host& host = make_host("H");

  Host& make_host(const char* name) {
    Host& h = scene.create(name).add_component<Host>();
    h.log = &log;
    return h;
  }
  // Hands over the lines and leaves the log empty, so each check sees only what was added since
  // the last one.
  std::vector<std::string> take() { return std::exchange(log, {}); }
};

TEST_F(RoutineTest, StartRunsToTheFirstWaitAndNextFrameResumesOncePerFrame) {
  host.start_routine(host.frames(2));
  EXPECT_THAT(take(), ElementsAre("frame 0"));
  scene.frame(kFrame);
  EXPECT_THAT(take(), ElementsAre("frame 1"));
  scene.frame(kFrame);
  EXPECT_THAT(take(), ElementsAre("frames done"));
  // A finished routine must leave the scene's table and not linger as an entry that never resumes.
  EXPECT_EQ(scene.routine_count(), 0u);
}

TEST_F(RoutineTest, StartedInsideAFrameResumesNextFrame) {
  // A routine started during update waits for the next frame even though the frame's
  // routine phase has not run yet.
  struct Starter : Component {
    Host* h = nullptr;
    void update() override {
      // Limited to the first frame, as update runs in each frame and would start another routine
      // every time.
      if (time().frame_count == 1) h->start_routine(h->frames(1));
    }
  };
  scene.create("S").add_component<Starter>().h = &host;
  scene.frame(kFrame);
  EXPECT_THAT(take(), ElementsAre("frame 0"));
  scene.frame(kFrame);
  EXPECT_THAT(take(), ElementsAre("frames done"));
}

TEST_F(RoutineTest, SecondsUseScaledTime) {
  host.start_routine(host.timed(0.1f));
  take();
  // Five frames bring the clock to about 0.1 s, which does not yet end the wait; the sixth does.
  for (int i = 0; i < 5; ++i) scene.frame(0.02f);
  EXPECT_TRUE(log.empty());
  scene.frame(0.02f);
  EXPECT_THAT(take(), ElementsAre("waited at frame 6"));
  // With scaled time standing still even a wait of 0.01 s never ends, so only the line written at
  // the start appears.
  scene.time().time_scale = 0;
  host.start_routine(host.timed(0.01f));
  for (int i = 0; i < 10; ++i) scene.frame(0.02f);
  EXPECT_THAT(take(), ElementsAre("wait"));
}

TEST_F(RoutineTest, PhysicsStepWaitResumesAfterTheStep) {
  host.start_routine(host.step());
  scene.frame(0.01f);  // no step yet
  EXPECT_TRUE(log.empty());
  // The two frames of 0.01 s together make up one physics step, and the step count already reads 1
  // when the routine resumes.
  scene.frame(0.01f);
  EXPECT_THAT(take(), ElementsAre("step 1"));
}

TEST_F(RoutineTest, WaitingForAnotherRoutineGoesOnWhenItEnds) {
  host.start_routine(host.outer(1));
  EXPECT_THAT(take(), ElementsAre("outer", "frame 0"));
  scene.frame(kFrame);
  // The inner routine ends and its waiter goes on within the same frame, with no frame lost in
  // between.
  EXPECT_THAT(take(), ElementsAre("frames done", "outer done"));
  // A routine that ends at once: the waiter does not wait at all.
  host.start_routine(host.outer(0));
  EXPECT_THAT(take(), ElementsAre("outer", "frames done", "outer done"));
}

// Routines due in the same phase resume in the order they were started, whatever table slot
// each took: "d" reuses the slot "a" left behind, and waits by time rather than by frame.
TEST_F(RoutineTest, DueRoutinesResumeInStartOrder) {
  Host& other = make_host("Other");
  const RoutineRef a = host.start_routine(host.named("a", 0));
  other.start_routine(other.named("b", 0));
  host.start_routine(host.named("c", 0));
  scene.stop_routine(a);
  // Its wait of 0.001 s is shorter than a frame, so it falls due in the same frame as the routines
  // that wait by frame.
  other.start_routine(other.named("d", 0.001f));
  EXPECT_THAT(take(), ElementsAre("a", "b", "c", "d"));
  scene.frame(kFrame);
  EXPECT_THAT(take(), ElementsAre("b", "c", "d"));
  host.start_routine(host.named("e", 0));
  scene.frame(kFrame);
  // The first e comes from starting the routine, before the frame. In the frame itself e resumes
  // last, as the newest of the four.
  EXPECT_THAT(take(), ElementsAre("e", "b", "c", "d", "e"));
}

TEST_F(RoutineTest, WaitingForAStoppedRoutineEndsNextFrame) {
  Host& other = make_host("Other");
  RoutineRef target = other.start_routine(other.forever());
  // The waiter sits on a different host, so stopping the target's host leaves it alive to notice
  // the end.
  host.start_routine(host.waits_for(target));
  take();
  other.stop_all_routines();
  EXPECT_FALSE(target.running());
  scene.frame(kFrame);
  EXPECT_THAT(take(), ElementsAre("target ended at frame 1"));
}

TEST_F(RoutineTest, StopRules) {
  struct Case {
    const char* name;
    std::function<void(Scene&, Host&)> stop;
    // Starting the routine writes the first tick. Deactivation stops it there, while a destroyed
    // host lives until the frame ends, so one more tick is written.
    size_t ticks;  // a destruction lets the routine run to the end of the frame
  };
  const Case cases[] = {
      {"stop_all_routines", [](Scene&, Host& h) { h.stop_all_routines(); }, 1},
      {"host object deactivated", [](Scene&, Host& h) { h.object().set_active(false); }, 1},
      {"parent deactivated",
       [](Scene& s, Host& h) {
         Object& p = s.create("P");
         h.object().set_parent(&p);
         p.set_active(false);
       },
       1},
      {"host object destroyed", [](Scene& s, Host& h) { s.destroy(h.object()); }, 2},
      {"host component destroyed", [](Scene& s, Host& h) { s.destroy(h); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    std::vector<std::string> l;
    Host& h = s.create("H").add_component<Host>();
    h.log = &l;
    RoutineRef r = h.start_routine(h.forever());
    c.stop(s, h);
    // More frames than needed, so a routine that survived its stop would write extra ticks.
    for (int i = 0; i < 3; ++i) s.frame(kFrame);
    EXPECT_FALSE(r.running());
    EXPECT_EQ(l, std::vector<std::string>(c.ticks, "tick"));
    EXPECT_EQ(s.routine_count(), 0u);
  }
}

TEST_F(RoutineTest, DisablingTheComponentKeepsItsRoutines) {
  host.start_routine(host.forever());
  host.set_enabled(false);
  scene.frame(kFrame);
  // One tick from the start and one from the frame: only the object's active state stops a
  // routine, not the component's enabled flag.
  EXPECT_THAT(take(), ElementsAre("tick", "tick"));
}

TEST_F(RoutineTest, AnInactiveHostCannotStartARoutine) {
  host.object().set_active(false);
  EXPECT_FALSE(host.start_routine(host.forever()).running());
  // Calling forever only creates the coroutine. Its body would write a tick if it ran, so an empty
  // log shows it never began.
  EXPECT_TRUE(log.empty());
}

struct StartsInAwake : Component {
  std::vector<std::string>* log = nullptr;
  Routine go() {
    log->push_back("ran");
    co_return;
  }
  void awake() override {
    // Awake runs while the component is being added, before the test could hand it a log, so it
    // brings its own. Being static, that log outlives the component, and it is cleared for each
    // use.
    static std::vector<std::string> sink;
    log = &sink;
    sink.clear();
    start_routine(go());
  }
};

TEST_F(RoutineTest, AwakeMayStartARoutine) {
  StartsInAwake& s = scene.create("S").add_component<StartsInAwake>();
  EXPECT_EQ(*s.log, std::vector<std::string>{"ran"});
}

// A routine that deactivates its own host mid-run must not be resumed again.
struct SelfStopper : Component {
  int* runs = nullptr;
  Routine go() {
    ++*runs;
    // The routine is still running here, so the stop has to take hold when it suspends at the next
    // line.
    object().set_active(false);
    co_await next_frame();
    ++*runs;
  }
};

TEST_F(RoutineTest, ARoutineThatStopsItsOwnHostNeverResumes) {
  SelfStopper& s = scene.create("S").add_component<SelfStopper>();
  int runs = 0;
  s.runs = &runs;
  s.start_routine(s.go());
  scene.frame(kFrame);
  scene.frame(kFrame);
  // A second count would mean that the code after the wait had run.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(scene.routine_count(), 0u);
}

}  // namespace
}  // namespace eng
