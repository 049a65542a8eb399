#pragma once

// The process's own timeline: stretches of its start-up (a font baked, the display opened) on a
// monotonic clock that starts with the process, read back by start-up profiles.

#include <string>
#include <vector>

namespace eng {

struct TimelineEvent {
  std::string name;
  double begin = 0, end = 0;  // seconds since the process started
};

// Seconds since the process started on a monotonic clock. Where the system does not say when
// the process started, the clock starts when this library's globals are made.
double process_seconds();
// Records `name` as lasting from `begin` (a process_seconds() reading) until now.
void record_event(std::string name, double begin);
// Every event recorded so far, in the order they ended.
std::vector<TimelineEvent> timeline();

}  // namespace eng
