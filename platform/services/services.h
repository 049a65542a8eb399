#pragma once

// Outside services: analytics sinks and the vibration motor.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace eng {

// ---- Analytics ----

using AnalyticsValue = std::variant<int64_t, double, std::string, bool>;

// Events with a name and string parameters, taken as they come.
class AttributionSink {
 public:
  virtual ~AttributionSink() = default;
  virtual void send(const std::string& name, const std::map<std::string, std::string>& params) = 0;
};

// Events with a name and typed values, held until flush().
class ProductSink {
 public:
  virtual ~ProductSink() = default;
  virtual void report(const std::string& name,
                      const std::map<std::string, AnalyticsValue>& values) = 0;
  virtual void flush() = 0;
};

// Both sinks over one file of JSON lines:
//   {"service":"attribution","name":"af_login","params":{...},"time":12.5}
//   {"service":"product","name":"level_finish","values":{"time":10},"time":12.5}
// "time" is seconds since the sinks were made. Lines are appended; a file that cannot be
// written logs once and the events are dropped.
std::unique_ptr<AttributionSink> make_file_attribution_sink(const std::string& path);
std::unique_ptr<ProductSink> make_file_product_sink(const std::string& path);

// The sinks the game uses; until set they drop every event.
AttributionSink& attribution();
ProductSink& product_analytics();
void set_attribution(std::unique_ptr<AttributionSink> sink);
void set_product_analytics(std::unique_ptr<ProductSink> sink);

// The data folder file the app writes analytics to by default.
std::string default_analytics_path();

// ---- Haptics ----

// The device's vibration motor. Requests return at once; the device plays them.
class Haptics {
 public:
  virtual ~Haptics() = default;
  virtual void vibrate(int64_t ms) = 0;
  // Alternating off and on durations in ms, starting with off; played once.
  virtual void play_pattern(const std::vector<int64_t>& pattern) = 0;
};

// The default: the first haptic device SDL finds, silent when there is none.
std::unique_ptr<Haptics> make_device_haptics();
Haptics& haptics();
void set_haptics(std::unique_ptr<Haptics> h);
// Whether the game runs on a phone or tablet.
bool is_mobile_platform();

}  // namespace eng
