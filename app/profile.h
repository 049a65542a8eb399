#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/scene/scene.h"
#include "workers/stand_watch.h"

namespace ww {

// The process's CPU time summed over its threads and the system's load at one moment.
struct Load {
  double cpu = 0, user = 0, system = 0;          // seconds
  double wall = 0;                               // seconds since the process started
  std::optional<std::array<double, 3>> average;  // 1, 5 and 15 minutes; none where unknown
  static Load now();
};

// Per-frame costs of a run with the process's CPU time and the load around them, the balance
// over time, the workers held up, the start-up's timeline and the process's figures, written
// as a JSON summary and CSV files for benchmark reports and plots.
class Profile {
 public:
  // Before the first frame and after the last: the span the CPU and load figures cover.
  void begin();
  void end();
  // After each frame: the scene's phase times and the renderer's time for it (0 headless).
  void sample(const eng::Scene& scene, double render_seconds, float balance);
  // One booking of the balance at simulated time `t`, with the balance it left.
  void booking(double t, float delta, float balance);
  // summary.json, frames.csv and bookings.csv in `dir`; false with a message when they cannot
  // be written.
  bool write(const std::string& dir, std::string& error) const;

 private:
  struct Frame {
    eng::FrameTimings t;
    double time;    // simulated seconds at the frame's end
    double render;  // seconds
    double wall;    // seconds since the previous frame's sample
    double cpu;     // CPU seconds of every thread since the previous frame's sample
  };
  Load begin_, end_, last_;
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
