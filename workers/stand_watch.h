#pragma once

#include <unordered_map>
#include <vector>

#include "platform/scene/scene.h"

namespace ww {

struct Ee;

// Watches hired workers for spells of standing with a bay and a shelf to go to: braked, or
// pushing without getting anywhere (within `kReach` of where the spell began). Either is the
// sign of a worker held up by another, by a doorway or by its shelf; a run's profile reports
// them.
class StandWatch {
 public:
  // After each frame, at simulated time `t`.
  void sample(double t, const std::vector<eng::Ref<Ee>>& workers);

  // Spells that lasted longer than `kLong` seconds, each counted once.
  int long_stands() const { return long_stands_; }
  double longest() const { return longest_; }
  // Workers that existed at some frame, re-created ones (after a teleport) counted again.
  size_t workers_seen() const { return since_.size(); }
  static constexpr double kLong = 10;
  static constexpr float kReach = 0.5f;

 private:
  struct Spell {
    double since = -1;  // -1 without a target
    eng::Vec3 where;
    bool counted = false;
  };
  std::unordered_map<uint64_t, Spell> since_;
  int long_stands_ = 0;
  double longest_ = 0;
};

}  // namespace ww
