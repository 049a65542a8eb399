/*
 * Turns event kinds into named attribution events and runs a routine that keeps reporting play
 * time. APP::start launches ie_A, which waits a frame, sends three start-up events and then loops,
 * stamping levelExitData with the elapsed seconds before each report. MainUI separately publishes
 * itself through a static reference and fires its authored event on waking.
 */
#include "core/analytics.h"

#include <cmath>

#include "platform/scene/log.h"
#include "platform/scene/time.h"

namespace ww {
namespace {

// Drops the fraction: 12.9 gives 12.
int64_t seconds_since_start() { return static_cast<int64_t>(std::trunc(eng::time().realtime)); }

}  // namespace

void APP::start() {
  levelExitData["time"] = seconds_since_start();
  start_routine(ie_A());
}

void APP::SendAttributionEvent(AttributionEventType inType) {
  std::string name;
  std::map<std::string, std::string> params;
  switch (inType) {
    case AttributionEventType::Registry:
      name = "af_registration_method";
      params = {{"af_registration_method", "Run game"}};
      break;
    case AttributionEventType::Login:
      name = "af_login";
      break;
    case AttributionEventType::StartLevel:
      name = "start_level";
      params = {{"level_number", "1"},
                {"level_name", "1"},
                {"level_count", "0"},
                {"level_random", "false"}};
      break;
    case AttributionEventType::FinishLevel:
      name = "finish_level";
      break;
    case AttributionEventType::Timer:
      name = "timer";
      params = {{"timer", std::to_string(seconds_since_start())}};
      break;
    // The int overload casts without a check, so a number such as 7 can arrive here.
    default:
      eng::log_warn("APP: attribution event type ", static_cast<int>(inType),
                    " is not one of 0..4; sending the nameless event");
  }
  eng::attribution().send(name, params);
}

eng::Routine APP::ie_A() {
  co_await eng::next_frame();
  SendAttributionEvent(AttributionEventType::Registry);
  SendAttributionEvent(AttributionEventType::Login);
  SendAttributionEvent(AttributionEventType::StartLevel);
  co_await eng::seconds(10);
  for (;;) {
    eng::log_info(seconds_since_start());
    levelExitData["time"] = seconds_since_start();
    eng::ProductSink& reporter = eng::product_analytics();
    reporter.report("level_finish", levelExitData);
    reporter.flush();
    SendAttributionEvent(AttributionEventType::Timer);
    // Each round waits a frame and then ten seconds, so reports come slightly more than ten
    // seconds apart.
    co_await eng::next_frame();
    co_await eng::seconds(10);
  }
}

void MainUI::awake() {
  // Set before the event fires, so listeners can already reach this object through Instanse.
  Instanse = this;
  AwakeEvent.invoke();
}

}  // namespace ww
