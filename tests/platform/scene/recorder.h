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

struct Recorder : Component {
  void note(const char* hook) { journal().push_back(object().name() + "." + hook); }
  void awake() override { note("awake"); }
  void on_enable() override { note("enable"); }
  void start() override { note("start"); }
  void fixed_update() override { note("fixed"); }
  void update() override { note("update"); }
  void late_update() override { note("late"); }
  void on_disable() override { note("disable"); }
  void on_destroy() override { note("destroy"); }
};

// A recorder that only notes activation changes, to keep per-frame lines out of the way.
struct Lifecycle : Component {
  void note(const char* hook) { journal().push_back(object().name() + "." + hook); }
  void awake() override { note("awake"); }
  void on_enable() override { note("enable"); }
  void start() override { note("start"); }
  void on_disable() override { note("disable"); }
  void on_destroy() override { note("destroy"); }
};

inline std::vector<std::string> take_journal() {
  std::vector<std::string> j = std::move(journal());
  journal().clear();
  return j;
}

}  // namespace eng::testing
