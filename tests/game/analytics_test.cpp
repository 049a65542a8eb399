/*
 * Runs the game's analytics code against two fake services and compares what reaches them, event
 * by event. Most tests first build a recorder that installs itself as both services, then a scene;
 * the scene is stepped by hand in frames of 0.02 s, so the moment of each event follows from the
 * frames run. The recorder is declared before the scene, so it is in place before any component
 * runs and is destroyed after the scene.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/analytics.h"
#include "core/wiring.h"
#include "platform/content/content.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/services/services.h"
#include "tests/game/fixture.h"

namespace ww {
namespace {

// One event as a service got it. Attribution fills only params and product analytics only values;
// the other map stays empty.
struct Sent {
  std::string service, name;
  std::map<std::string, std::string> params;
  std::map<std::string, eng::AnalyticsValue> values;
};

// Both services, recording what reaches them; a product report counts once it is flushed.
struct Recorder {
  std::vector<Sent> sent;
  std::vector<Sent> pending;

  // The sinks write through a bare pointer to the recorder, so it must stay at one address while
  // they are installed.
  struct Attribution final : eng::AttributionSink {
    Recorder* r;
    explicit Attribution(Recorder* r) : r(r) {}
    void send(const std::string& n, const std::map<std::string, std::string>& p) override {
      r->sent.push_back({"attribution", n, p, {}});
    }
  };
  struct Product final : eng::ProductSink {
    Recorder* r;
    explicit Product(Recorder* r) : r(r) {}
    void report(const std::string& n,
                const std::map<std::string, eng::AnalyticsValue>& v) override {
      r->pending.push_back({"product", n, {}, v});
    }
    void flush() override {
      // Reports enter sent at the flush, not when made, so one that is never flushed stays in
      // pending and is missing from the checked order.
      r->sent.insert(r->sent.end(), r->pending.begin(), r->pending.end());
      r->pending.clear();
    }
  };

  Recorder() {
    eng::set_attribution(std::make_unique<Attribution>(this));
    eng::set_product_analytics(std::make_unique<Product>(this));
  }
  // Takes the sinks out before the lists they point to are gone; an event sent later would
  // otherwise write into a dead recorder.
  ~Recorder() {
    eng::set_attribution(nullptr);
    eng::set_product_analytics(nullptr);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Sent& s : sent) out.push_back(s.name);
    return out;
  }
};

// Analytics is authored inactive so that each test picks the moment its components start. Flag
// lies outside it and shows which of MainUI's authored calls ran last.
const char* kScene = R"({ "scene": [
  { "name": "Flag" },
  { "name": "Analytics", "active": false, "components": [
      { "type": "APP" },
      { "type": "MainUI",
        "AwakeEvent": { "calls": [ { "target": "Flag", "call": "set_active", "arg": "false" } ] },
        "StartEvent": { "calls": [ { "target": "Flag", "call": "set_active", "arg": "true" } ] } },
      { "type": "IntegrateAndTest" } ] } ] })";

struct AnalyticsScene {
  eng::Scene scene;
  AnalyticsScene() {
    register_game();
    const eng::ContentResult r = eng::load_content_files(scene, {{"scene/main.json", kScene}});
    // EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(r.ok) << r.error;
  }
  // Looked up on each call, so no pointer is kept across a reload.
  APP& app() { return *scene.find("Analytics")->get_component<APP>(); }
  // The argument is a time on the engine clock, not a duration: until(0.2) and then until(10.3)
  // stops at about 10.3. It runs no frame if that time has already come.
  void until(double t) {
    while (eng::time().realtime < t - 1e-9) scene.frame(0.02f);
  }
};

const std::map<std::string, std::string> kStartLevel = {
    {"level_number", "1"}, {"level_name", "1"}, {"level_count", "0"}, {"level_random", "false"}};

TEST(AnalyticsEvents, BurstOneFrameAfterAStartAtTwoTenthsThenAHeartbeatEveryTenSeconds) {
  Recorder rec;
  AnalyticsScene s;
  s.until(0.2);
  s.scene.find("Analytics")->set_active(true);
  s.scene.frame(0.02f);  // the first frame: levelExitData, no events yet
  // std::get throws when another type is held, so this checks for an int64_t as well as for zero.
  EXPECT_EQ(std::get<int64_t>(s.app().levelExitData.at("time")), 0);
  EXPECT_EQ(s.app().levelExitData.size(), 1u);
  EXPECT_TRUE(rec.sent.empty());

  s.scene.frame(0.02f);
  ASSERT_EQ(rec.names(),
            (std::vector<std::string>{"af_registration_method", "af_login", "start_level"}));
  EXPECT_EQ(rec.sent[0].params,
            (std::map<std::string, std::string>{{"af_registration_method", "Run game"}}));
  EXPECT_TRUE(rec.sent[1].params.empty());
  EXPECT_EQ(rec.sent[2].params, kStartLevel);

  // The start came at about 0.2, so the first heartbeat is due near 10.2 and the second near 20.2.
  // Each adds a product report and an attribution event: 3 + 2 = 5 here, then 7.
  s.until(10.3);
  ASSERT_EQ(rec.sent.size(), 5u);
  EXPECT_EQ(rec.sent[3].service, "product");
  EXPECT_EQ(rec.sent[3].name, "level_finish");
  EXPECT_EQ(rec.sent[3].values,
            (std::map<std::string, eng::AnalyticsValue>{{"time", int64_t{10}}}));
  EXPECT_EQ(rec.sent[4].name, "timer");
  EXPECT_EQ(rec.sent[4].params.at("timer"), "10");
  EXPECT_TRUE(rec.pending.empty());  // each report is flushed at once

  s.until(20.4);
  ASSERT_EQ(rec.sent.size(), 7u);
  EXPECT_EQ(std::get<int64_t>(rec.sent[5].values.at("time")), 20);
  EXPECT_EQ(rec.sent[6].params.at("timer"), "20");
}

TEST(AnalyticsEvents, AReloadedSceneSendsTheBurstAgain) {
  Recorder rec;
  AnalyticsScene s;
  s.scene.find("Analytics")->set_active(true);
  s.until(0.1);
  ASSERT_EQ(rec.sent.size(), 3u);
  s.scene.request_reload();
  // The reload was only requested; frames must run before the lookup below can find the new
  // object.
  s.until(0.2);
  // The reloaded scene has its analytics object switched off as authored.
  s.scene.find("Analytics")->set_active(true);
  s.until(0.3);
  EXPECT_EQ(rec.names(),
            (std::vector<std::string>{"af_registration_method", "af_login", "start_level",
                                      "af_registration_method", "af_login", "start_level"}));
}

TEST(AnalyticsEvents, StartLevelCarriesTheSameConstantsOnALaterLevel) {
  Recorder rec;
  eng::set_prefs(eng::Prefs::in_memory());
  // Set before the workshop is built, since the level it opens comes from these values.
  eng::prefs().set_int("_n_Lvl", 1);
  eng::prefs().set_int("_r_Lvl", 1);
  testing::Workshop w(3, true);
  // Without this check the test could pass on the first level, where the expected parameters are
  // the same.
  ASSERT_NE(w.find("HUD(Clone) n: 1"), nullptr);
  w.find("Entry")->add_component<APP>();
  w.frames(3);
  ASSERT_EQ(rec.sent.size(), 3u);
  EXPECT_EQ(rec.sent[2].name, "start_level");
  EXPECT_EQ(rec.sent[2].params, kStartLevel);
}

TEST(AnalyticsEvents, AKindOutsideTheTableSendsTheNamelessEventAndWarnsWithTheValue) {
  Recorder rec;
  AnalyticsScene s;
  std::vector<std::string> warnings;
  eng::set_log_sink([&](eng::LogLevel l, const std::string& line) {
    if (l == eng::LogLevel::Warn) warnings.push_back(line);
  });
  // The analytics object is never activated here, so no burst mixes in and the three events are
  // exactly these direct calls.
  for (int kind : {7, -1}) s.app().SendAttributionEvent(kind);
  s.app().SendAttributionEvent(AttributionEventType::FinishLevel);
  // The sink refers to the local warnings list, so it is removed before the ASSERTs, which can
  // leave the test early.
  eng::set_log_sink({});
  ASSERT_EQ(rec.sent.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(rec.sent[i].name, "");
    EXPECT_TRUE(rec.sent[i].params.empty());
  }
  EXPECT_EQ(rec.sent[2].name, "finish_level");
  ASSERT_EQ(warnings.size(), 2u);
  // The spaces around the number keep a longer one, such as 17, from matching.
  EXPECT_NE(warnings[0].find(" 7 "), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find(" -1 "), std::string::npos) << warnings[1];
}

TEST(AnalyticsEvents, MainUiIsTheInstanceAndRunsItsAuthoredHooks) {
  AnalyticsScene s;
  eng::Object* flag = s.scene.find("Flag");
  s.scene.find("Analytics")->set_active(true);
  MainUI* ui = s.scene.find("Analytics")->get_component<MainUI>();
  EXPECT_EQ(MainUI::Instanse.get(), ui);
  EXPECT_FALSE(flag->active_self());  // AwakeEvent
  // No frame has run since activation: AwakeEvent came with set_active itself, while StartEvent
  // waits for this call and turns the flag back on.
  ui->OnMapStart();
  EXPECT_TRUE(flag->active_self());
  ui->OnMapFinish();  // no authored calls
  EXPECT_TRUE(flag->active_self());
}

}  // namespace
}  // namespace ww
