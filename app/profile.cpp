/*
 * Gathers what a run costs frame by frame and turns it into a JSON summary and two CSV files. The
 * begin call sets the baseline, each sample measures against the one before it and moves that mark
 * on, and the end call closes the span. Without begin, the first frame would be charged with
 * everything since the process started. Writing only reads what was gathered, so it belongs after
 * the end call.
 */
#include "app/profile.h"
#include "platform/scene/scene.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "core/proto.h"
#include "platform/scene/timeline.h"

namespace ww {
namespace {

using json = nlohmann::ordered_json;

// Mean, 99th percentile and maximum of a series, in milliseconds.
json stats(std::vector<double> v) {
  // An empty series has no mean or last element; it becomes an empty object instead of a division
  // by zero.
  if (v.empty()) return json::object();
  double sum = 0;
  for (double x : v) sum += x;
  std::sort(v.begin(), v.end());
  // Nearest rank: 250 values give ceil(247.5) - 1 = index 247, which leaves two larger ones. With
  // 10 values it is index 9, the maximum itself.
  const size_t p99 = std::min(v.size() - 1, static_cast<size_t>(std::ceil(v.size() * 0.99)) - 1);
  return {{"mean_ms", sum / v.size() * 1e3}, {"p99_ms", v[p99] * 1e3}, {"max_ms", v.back() * 1e3}};
}

// CPU time of every thread of the process.
double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

json load_average(const Load& l) {
  // Becomes JSON null, which keeps an unknown load apart from a load of zero.
  if (!l.average) return nullptr;
  return *l.average;
}

// The start-up's stages up to the first frame, in the order they ended: events of one name
// (two fonts baked) make one stage from the first one's beginning to the last one's end that
// took their summed time.
json startup(double first_frame_end) {
  struct Stage {
    double begin = 0, end = 0, took = 0;
    int count = 0;
  };
  std::map<std::string, Stage> stages;
  for (const eng::TimelineEvent& e : eng::timeline()) {
    if (e.end > first_frame_end) continue;
    Stage& s = stages[e.name];
    // A new entry begins at 0, which min would never leave, so the first event sets the beginning
    // outright. Bakes from 0.2 to 0.5 and from 0.4 to 0.9 give a stage from 0.2 to 0.9 that took
    // 0.8: overlapping events can add up to more than the span.
    s.begin = s.count ? std::min(s.begin, e.begin) : e.begin;
    s.end = std::max(s.end, e.end);
    s.took += e.end - e.begin;
    ++s.count;
  }
  std::vector<std::pair<std::string, Stage>> order(stages.begin(), stages.end());
  // The map hands the stages over by name, and the stable sort keeps that order for those that end
  // together.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.second.end < b.second.end; });
  json out = json::array();
  for (const auto& [name, s] : order) {
    out.push_back({{"stage", name},
                   {"from_s", s.begin},
                   {"at_s", s.end},
                   {"took_s", s.took},
                   {"count", s.count}});
  }
  return out;
}

}  // namespace

Load Load::now() {
  Load l;
  l.cpu = process_cpu_seconds();
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  l.user = seconds(u.ru_utime);
  l.system = seconds(u.ru_stime);
  l.wall = eng::process_seconds();
  std::array<double, 3> avg{};
  // getloadavg returns how many figures it got, or -1; anything short of all three leaves the
  // average unset.
  if (getloadavg(avg.data(), 3) == 3) l.average = avg;
  return l;
}

// Positions are written as x and z only, the ground plane seen from above.
json long_stands(const StandWatch& watch) {
  json out = json::array();
  const auto xz = [](eng::Vec3 v) { return json::array({v.x, v.z}); };
  for (const StandWatch::Record& r : watch.records()) {
    out.push_back({{"since_s", r.since},
                   {"lasted_s", r.lasted},
                   {"worker", r.worker},
                   {"at_xz", xz(r.where)},
                   {"player_xz", xz(r.player)},
                   {"shelf", r.shelf},
                   {"shelf_xz", xz(r.shelf_at)},
                   {"bay_xz", xz(r.bay_at)},
                   {"bay", r.bay},
                   {"carried", r.carried},
                   {"shelf_price", r.price},
                   {"balance", r.balance}});
  }
  return out;
}

// A high-water mark for the whole life of the process, so it includes loading the content and not
// just the frames.
long peak_memory_bytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss * 1024L;  // kilobytes on Linux
}

void Profile::begin() { begin_ = last_ = Load::now(); }

void Profile::end() { end_ = Load::now(); }

void Profile::sample(const eng::Scene& scene, double render_seconds, float balance) {
  const double now_cpu = process_cpu_seconds();
  const double now = eng::process_seconds();
  // -1 marks "not yet sampled". The sample comes after the frame is drawn, so this includes the
  // first render.
  if (first_frame_seconds_ < 0) first_frame_seconds_ = now;
  const double t = scene.time().time;
  // Wall and CPU time run from sample to sample, so they also hold what happens between frames,
  // such as pumping events, and can exceed the simulation and render times together.
  frames_.push_back({scene.timings(), t, render_seconds, now - last_.wall, now_cpu - last_.cpu});
  // Only these two fields move on; the others in `last_` keep their values from begin.
  last_.wall = now;
  last_.cpu = now_cpu;
  if (const PROTO* proto = PROTO::_.get()) stands_.sample(t, proto->_ee_all_S);
  // Takes the first frame at or after each whole second: a point at 2.3 makes 3 the next due time.
  // A jump to 5.7 adds one point, not three, and the next is due at 6.
  if (t >= next_balance_) {
    balance_.emplace_back(t, balance);
    next_balance_ = std::floor(t) + 1;
  }
}

void Profile::booking(double t, float delta, float balance) {
  bookings_.push_back({t, delta, balance});
}

bool Profile::write(const std::string& dir, std::string& error) const {
  std::error_code ec;
  // The error code is not read here; a folder that could not be made shows when the files in it
  // fail to open.
  std::filesystem::create_directories(dir, ec);
  std::vector<double> total, physics, navigation, game, animation, render, with_render, wall, cpu;
  for (const Frame& f : frames_) {
    total.push_back(f.t.total());
    physics.push_back(f.t.physics);
    navigation.push_back(f.t.navigation);
    // Three phases are added up here; the input and end phases have columns of their own only in
    // frames.csv.
    game.push_back(f.t.update + f.t.routines + f.t.late_update);
    animation.push_back(f.t.animation);
    render.push_back(f.render);
    with_render.push_back(f.t.total() + f.render);
    wall.push_back(f.wall);
    cpu.push_back(f.cpu);
  }
  json balance = json::array();
  for (const auto& [t, b] : balance_) balance.push_back({t, b});
  double credited = 0, debited = 0;
  // The conditional picks which sum to add to: +30 and -12 give 30 credited and 12 debited, both
  // positive.
  for (const Booking& b : bookings_) (b.delta > 0 ? credited : debited) += std::abs(b.delta);
  // A booking holds the balance it left, so the opening one is worked back: 130 after +30 means
  // 100 before it.
  const json books = {
      {"count", bookings_.size()},
      {"credited", credited},
      {"debited", debited},
      {"opening_balance", bookings_.empty() ? 0.0f : bookings_[0].balance - bookings_[0].delta},
      {"closing_balance", bookings_.empty() ? 0.0f : bookings_.back().balance}};
  const double span_cpu = end_.cpu - begin_.cpu;
  // The CPU clock counts from the start of the process, so its reading at begin is the cost of
  // starting up; adding the first frame's share gives the CPU time to the first frame.
  const json out = {{"frames", frames_.size()},
                    {"frame", stats(total)},
                    {"physics", stats(physics)},
                    {"navigation", stats(navigation)},
                    {"game_updates_and_routines", stats(game)},
                    {"animation", stats(animation)},
                    {"render", stats(render)},
                    {"frame_with_render", stats(with_render)},
                    {"wall_per_frame", stats(wall)},
                    {"cpu_per_frame", stats(cpu)},
                    {"span",
                     {{"wall_s", end_.wall - begin_.wall},
                      {"cpu_s", span_cpu},
                      {"user_s", end_.user - begin_.user},
                      {"system_s", end_.system - begin_.system},
                      {"cpu_per_frame_ms", frames_.empty() ? 0.0 : span_cpu / frames_.size() * 1e3},
                      {"load_average_start", load_average(begin_)},
                      {"load_average_end", load_average(end_)}}},
                    {"first_frame_seconds", first_frame_seconds_},
                    {"cpu_to_first_frame_s", begin_.cpu + (frames_.empty() ? 0.0 : frames_[0].cpu)},
                    {"startup", startup(first_frame_seconds_)},
                    {"peak_memory_mb", peak_memory_bytes() / (1024.0 * 1024.0)},
                    {"bookings", books},
                    {"workers",
                     {{"seen", stands_.workers_seen()},
                      {"stood_over_10s_with_a_target", stands_.long_stands()},
                      {"longest_stand_with_a_target_s", stands_.longest()},
                      {"with_a_target_s", stands_.aiming_seconds()},
                      {"held_up_s", stands_.held_up_seconds()},
                      {"long_stands", long_stands(stands_)}}},
                    {"balance", balance}};
  const std::string summary = (std::filesystem::path(dir) / "summary.json").string();
  std::ofstream(summary) << out.dump(1) << "\n";
  if (!std::ifstream(summary)) {
    error = summary + ": cannot be written";
    return false;
  }
  const std::string frames_csv = (std::filesystem::path(dir) / "frames.csv").string();
  std::ofstream frames(frames_csv);
  frames.precision(6);
  frames << "frame,time_s,input_ms,physics_ms,update_ms,navigation_ms,routines_ms,animation_ms,"
            "late_update_ms,end_ms,render_ms,wall_ms,cpu_ms\n";
  for (size_t i = 0; i < frames_.size(); ++i) {
    const Frame& f = frames_[i];
    frames << i + 1 << ',' << f.time;
    // The order has to match the header line above, column for column.
    for (double s : {f.t.input, f.t.physics, f.t.update, f.t.navigation, f.t.routines,
                     f.t.animation, f.t.late_update, f.t.end, f.render, f.wall, f.cpu}) {
      frames << ',' << s * 1e3;
    }
    frames << '\n';
  }
  // Closing flushes the buffer, so a write that fails only then is still seen by the test below.
  frames.close();
  if (!frames) {
    error = frames_csv + ": cannot be written";
    return false;
  }
  const std::string csv = (std::filesystem::path(dir) / "bookings.csv").string();
  std::ofstream out_csv(csv);
  // Six digits would turn a balance of 1234567.5 into 1.23457e+06; ten keep it whole.
  out_csv.precision(10);
  out_csv << "time,amount,balance\n";
  for (const Booking& b : bookings_) out_csv << b.t << ',' << b.delta << ',' << b.balance << '\n';
  out_csv.close();
  if (!out_csv) {
    error = csv + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace ww
