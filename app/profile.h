#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/scene/scene.h"
#include "workers/stand_watch.h"

namespace ww {

// Per-frame costs of a run, the balance over time, the workers held up and the process's
// figures, written as a JSON summary and a PNG plot of the balance for benchmark reports.
class Profile {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Profile(Clock::time_point process_start) : start_(process_start) {}

  // After each frame: the scene's phase times and the renderer's time for it (0 headless).
  void sample(const eng::Scene& scene, double render_seconds, float balance);
  // One booking of the balance at simulated time `t`, with the balance it left.
  void booking(double t, float delta, float balance);
  // summary.json, bookings.csv and balance.png in `dir`; false with a message when they
  // cannot be written.
  bool write(const std::string& dir, std::string& error) const;

 private:
  struct Frame {
    eng::FrameTimings t;
    double render;
  };
  Clock::time_point start_;
  double first_frame_seconds_ = -1;
  std::vector<Frame> frames_;
  std::vector<std::pair<double, float>> balance_;  // (simulated seconds, balance), one a second
  double next_balance_ = 0;
  struct Booking {
    double t;
    float delta, balance;
  };
  std::vector<Booking> bookings_;
  StandWatch stands_;
};

// The peak resident memory of this process in bytes.
long peak_memory_bytes();

}  // namespace ww
