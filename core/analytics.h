#pragma once

#include <map>
#include <string>

#include "platform/scene/event.h"
#include "platform/scene/fwd.h"
#include "platform/scene/object.h"
#include "platform/services/services.h"

namespace ww {

enum class AttributionEventType { Registry, Login, StartLevel, FinishLevel, Timer };

// The start-up burst to the attribution service once per scene, then a heartbeat to both
// services every ten seconds.
struct APP : eng::Component {
  std::map<std::string, eng::AnalyticsValue> levelExitData;

  void start() override;
  // A value outside the table sends an event without a name and with no parameters.
  void SendAttributionEvent(AttributionEventType inType);
  // The same for authored events, which name the kind by its number.
  void SendAttributionEvent(int inType) {
    SendAttributionEvent(static_cast<AttributionEventType>(inType));
  }
  eng::Routine ie_A();
};

// Authored hooks for the map's start and finish; nothing in the game calls them.
struct MainUI : eng::Component {
  static inline eng::Ref<MainUI> Instanse;
  eng::Event FinishEvent;
  eng::Event AwakeEvent;
  eng::Event StartEvent;

  void fields(eng::Fields& f) override {
    f("FinishEvent", FinishEvent)("AwakeEvent", AwakeEvent)("StartEvent", StartEvent);
  }
  void awake() override;
  void OnMapStart() { StartEvent.invoke(); }
  void OnMapFinish() { FinishEvent.invoke(); }
};

struct IntegrateAndTest : eng::Component {};

}  // namespace ww
