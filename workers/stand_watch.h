#pragma once

#include <string>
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
  // Each spell longer than `kLong`: when and where it began, how long it lasted, what the worker
  // was after and where the player stood, for finding what held it up.
  struct Record {
    double since = 0;
    double lasted = 0;
    eng::Vec3 where;
    eng::Vec3 player, shelf_at, bay_at;
    std::string worker, shelf, bay;
    size_t carried = 0;
    float price = 0, balance = 0;  // the shelf's price and the balance when it began
  };
  const std::vector<Record>& records() const { return records_; }
  // Seconds workers spent with a target, and of those, seconds spent held up: past the first
  // `kShort` of a spell and not loading at a shelf.
  double aiming_seconds() const { return aiming_s_; }
  double held_up_seconds() const { return held_s_; }
  static constexpr double kShort = 2;
  static constexpr double kLong = 10;
  static constexpr float kReach = 0.5f;

 private:
  struct Spell {
    double since = -1;  // -1 without a target
    eng::Vec3 where;
    int record = -1;  // index in records_ once counted
  };
  std::unordered_map<uint64_t, Spell> since_;
  std::vector<Record> records_;
  double last_t_ = -1;
  double aiming_s_ = 0, held_s_ = 0;
  int long_stands_ = 0;
  double longest_ = 0;
};

}  // namespace ww
