#include "platform/scene/timeline.h"

#include <unistd.h>

#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

namespace eng {
namespace {

double boot_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// When the kernel made this process, on the boot clock: field 22 of /proc/self/stat, in clock
// ticks. The name in field 2 may hold spaces and parentheses, so fields count from its last ')'.
double process_start() {
  std::ifstream in("/proc/self/stat");
  const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t name_end = line.rfind(')');
  if (name_end != std::string::npos) {
    std::istringstream fields(line.substr(name_end + 1));
    std::string field;
    for (int i = 3; i < 22; ++i) fields >> field;
    unsigned long long ticks = 0;
    const long per_second = sysconf(_SC_CLK_TCK);
    if (fields >> ticks && per_second > 0) return static_cast<double>(ticks) / per_second;
  }
  return boot_seconds();
}

const double g_start = process_start();
std::mutex g_mutex;
std::vector<TimelineEvent> g_events;

}  // namespace

double process_seconds() { return boot_seconds() - g_start; }

void record_event(std::string name, double begin) {
  const double end = process_seconds();
  const std::lock_guard lock(g_mutex);
  g_events.push_back({std::move(name), begin, end});
}

std::vector<TimelineEvent> timeline() {
  const std::lock_guard lock(g_mutex);
  return g_events;
}

}  // namespace eng
