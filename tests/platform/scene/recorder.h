#pragma once

#include <string>
#include <vector>

#include "platform/scene/scene.h"

namespace eng::testing {

// Every hook appends "<object>.<hook>" to one shared log, so a test reads the order.
inline std::vector<std::string>& journal() {
  static std::vector<std::string> j;
  return j;
}

// Notes activation changes only, to keep per-frame lines out of the way.
struct Lifecycle : Component {
  void note(const char* hook) { journal().push_back(object().name() + "." + hook); }
  void awake() override { note("awake"); }
  void on_enable() override { note("enable"); }
  void start() override { note("start"); }
  void on_disable() override { note("disable"); }
  void on_destroy() override { note("destroy"); }
};

// Notes the per-frame hooks too.
struct Recorder : Lifecycle {
  void fixed_update() override { note("fixed"); }
  void update() override { note("update"); }
  void late_update() override { note("late"); }
};

inline std::vector<std::string> take_journal() {
  std::vector<std::string> j = std::move(journal());
  journal().clear();
  return j;
}

}  // namespace eng::testing
