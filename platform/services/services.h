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

// The attribution service: events with a name and string parameters, taken as they come.
class AttributionSink {
 public:
  virtual ~AttributionSink() = default;
  virtual void send(const std::string& name, const std::map<std::string, std::string>& params) = 0;
};

// The product-analytics service's reporter: events with typed values, held until flush().
class ProductSink {
 public:
  virtual ~ProductSink() = default;
  virtual void report(const std::string& name,
                      const std::map<std::string, AnalyticsValue>& values) = 0;
  // Sends what was reported since the last flush.
  virtual void flush() = 0;
};

struct AnalyticsOptions {
  std::string path;             // the live file; rotated ones are path.1, path.2, ...
  int64_t max_bytes = 1 << 20;  // a file that would grow past this is rotated first
  int keep = 4;                 // rotated files kept; older ones are deleted
  size_t max_queued = 4096;     // lines waiting for the writer; beyond that they are dropped
};

// Our analytics backend: both services write one JSON line per event to one file,
//   {"time":1798100000.125,"session":"5c1f09ad3e7b2a61","service":"attribution",
//    "name":"af_login","params":{}}
// "time" is wall-clock seconds since 1970 (UTC); "session" is random per log.
// Callers only queue finished lines; a writer thread does the file work, so an event never
// waits for the disk (a full queue drops lines and warns instead). Each line reaches the file
// in one append, so a killed process leaves complete lines only, with earlier ones intact.
// The folder holds at most (keep + 1) x max_bytes. A file that cannot be written logs once
// and the events are dropped.
class AnalyticsLog : public std::enable_shared_from_this<AnalyticsLog> {
 public:
  static std::shared_ptr<AnalyticsLog> open(AnalyticsOptions options);
  virtual ~AnalyticsLog() = default;  // writes everything queued, then stops the writer
  virtual const std::string& session() const = 0;
  // Returns once every line queued before the call is in the file and synced.
  virtual void drain() = 0;
  virtual int64_t dropped() const = 0;
  // The two services over this log; each keeps it open. The product sink flushes when it
  // is destroyed.
  virtual std::unique_ptr<AttributionSink> attribution_sink() = 0;
  virtual std::unique_ptr<ProductSink> product_sink() = 0;
};

// The services the game uses; until set they drop every event. product_analytics() is the
// shared reporter.
AttributionSink& attribution();
ProductSink& product_analytics();
void set_attribution(std::unique_ptr<AttributionSink> sink);
void set_product_analytics(std::unique_ptr<ProductSink> sink);

// The live analytics file in the user's data folder; its folder holds only analytics files.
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
