#include "app/profile.h"
#include "platform/scene/scene.h"

#include <stb/stb_image_write.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/proto.h"

namespace ww {
namespace {

using json = nlohmann::ordered_json;

// Mean, 99th percentile and maximum of a series, in milliseconds.
json stats(std::vector<double> v) {
  if (v.empty()) return json::object();
  double sum = 0;
  for (double x : v) sum += x;
  std::sort(v.begin(), v.end());
  const size_t p99 = std::min(v.size() - 1, static_cast<size_t>(std::ceil(v.size() * 0.99)) - 1);
  return {{"mean_ms", sum / v.size() * 1e3}, {"p99_ms", v[p99] * 1e3}, {"max_ms", v.back() * 1e3}};
}

// A line of the balance over time on a light background, with a frame around it.
bool plot(const std::string& path, const std::vector<std::pair<double, float>>& points) {
  constexpr int kW = 640, kH = 320, kPad = 16;
  std::vector<unsigned char> px(static_cast<size_t>(kW) * kH * 3, 250);
  auto put = [&](int x, int y, unsigned char r, unsigned char g, unsigned char b) {
    if (x < 0 || y < 0 || x >= kW || y >= kH) return;
    unsigned char* p = &px[(static_cast<size_t>(kH - 1 - y) * kW + x) * 3];
    p[0] = r, p[1] = g, p[2] = b;
  };
  for (int x = kPad; x < kW - kPad; ++x) put(x, kPad, 120, 120, 120);
  for (int y = kPad; y < kH - kPad; ++y) put(kPad, y, 120, 120, 120);
  double t_max = 1;
  float b_max = 1;
  for (const auto& [t, b] : points) {
    t_max = std::max(t_max, t);
    b_max = std::max(b_max, b);
  }
  auto to_px = [&](double t, float b) {
    return std::pair<int, int>{kPad + static_cast<int>(t / t_max * (kW - 2 * kPad - 1)),
                               kPad + static_cast<int>(b / b_max * (kH - 2 * kPad - 1))};
  };
  for (size_t i = 1; i < points.size(); ++i) {
    auto [x0, y0] = to_px(points[i - 1].first, points[i - 1].second);
    auto [x1, y1] = to_px(points[i].first, points[i].second);
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
    for (int s = 0; s <= steps; ++s) {
      const int x = x0 + (x1 - x0) * s / steps, y = y0 + (y1 - y0) * s / steps;
      for (int d = 0; d < 2; ++d) put(x, y + d, 30, 110, 220);
    }
  }
  stbi_flip_vertically_on_write(0);
  return stbi_write_png(path.c_str(), kW, kH, 3, px.data(), kW * 3) != 0;
}

}  // namespace

long peak_memory_bytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss * 1024L;  // kilobytes on Linux
}

void Profile::sample(const eng::Scene& scene, double render_seconds, float balance) {
  if (first_frame_seconds_ < 0) {
    first_frame_seconds_ = std::chrono::duration<double>(Clock::now() - start_).count();
  }
  frames_.push_back({scene.timings(), render_seconds});
  const double t = scene.time().time;
  if (const PROTO* proto = PROTO::_.get()) stands_.sample(t, proto->_ee_all_S);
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
  std::filesystem::create_directories(dir, ec);
  std::vector<double> total, physics, navigation, game, animation, render, with_render;
  for (const Frame& f : frames_) {
    total.push_back(f.t.total());
    physics.push_back(f.t.physics);
    navigation.push_back(f.t.navigation);
    game.push_back(f.t.update + f.t.routines + f.t.late_update);
    animation.push_back(f.t.animation);
    render.push_back(f.render);
    with_render.push_back(f.t.total() + f.render);
  }
  json balance = json::array();
  for (const auto& [t, b] : balance_) balance.push_back({t, b});
  double credited = 0, debited = 0;
  for (const Booking& b : bookings_) (b.delta > 0 ? credited : debited) += std::abs(b.delta);
  const json books = {
      {"count", bookings_.size()},
      {"credited", credited},
      {"debited", debited},
      {"opening_balance", bookings_.empty() ? 0.0f : bookings_[0].balance - bookings_[0].delta},
      {"closing_balance", bookings_.empty() ? 0.0f : bookings_.back().balance}};
  const json out = {{"frames", frames_.size()},
                    {"frame", stats(total)},
                    {"physics", stats(physics)},
                    {"navigation", stats(navigation)},
                    {"game_updates_and_routines", stats(game)},
                    {"animation", stats(animation)},
                    {"render", stats(render)},
                    {"frame_with_render", stats(with_render)},
                    {"first_frame_seconds", first_frame_seconds_},
                    {"peak_memory_mb", peak_memory_bytes() / (1024.0 * 1024.0)},
                    {"bookings", books},
                    {"workers",
                     {{"seen", stands_.workers_seen()},
                      {"stood_over_10s_with_a_target", stands_.long_stands()},
                      {"longest_stand_with_a_target_s", stands_.longest()}}},
                    {"balance", balance}};
  const std::string summary = (std::filesystem::path(dir) / "summary.json").string();
  std::ofstream(summary) << out.dump(1) << "\n";
  if (!std::ifstream(summary)) {
    error = summary + ": cannot be written";
    return false;
  }
  const std::string csv = (std::filesystem::path(dir) / "bookings.csv").string();
  {
    std::ofstream out_csv(csv);
    out_csv.precision(10);
    out_csv << "time,amount,balance\n";
    for (const Booking& b : bookings_) out_csv << b.t << ',' << b.delta << ',' << b.balance << '\n';
    if (!out_csv) {
      error = csv + ": cannot be written";
      return false;
    }
  }
  const std::string png = (std::filesystem::path(dir) / "balance.png").string();
  if (!plot(png, balance_)) {
    error = png + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace ww
