/*
 * Holds the process-wide log state: a threshold, an error count and an optional sink. A line is
 * counted if it is an error, dropped if it lies below the threshold, then goes to the sink or,
 * without one, to stderr.
 */
#include "platform/scene/log.h"

#include <cstdio>

namespace eng {
namespace {

LogLevel g_level = LogLevel::Info;
int g_errors = 0;
std::function<void(LogLevel, const std::string&)> g_sink;

const char* level_name(LogLevel l) {
  switch (l) {
    case LogLevel::Trace:
      return "trace";
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warn:
      return "warn";
    case LogLevel::Error:
      return "error";
  }
  return "?";
}

}  // namespace

void set_log_level(LogLevel level) { g_level = level; }
LogLevel log_level() { return g_level; }

// Matches the exact lower-case names from level_name, so "warn" parses and "Warn" does not; out
// stays untouched on failure.
bool parse_log_level(std::string_view text, LogLevel& out) {
  for (LogLevel l :
       {LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error}) {
    if (text == level_name(l)) {
      out = l;
      return true;
    }
  }
  return false;
}

void set_log_sink(std::function<void(LogLevel, const std::string&)> sink) {
  g_sink = std::move(sink);
}

void log_line(LogLevel level, const std::string& text) {
  // Counted ahead of the sink, so replacing the sink never hides an error from the count.
  if (level == LogLevel::Error) ++g_errors;
  if (level < g_level) return;
  if (g_sink) {
    g_sink(level, text);
    return;
  }
  std::fprintf(stderr, "[%s] %s\n", level_name(level), text.c_str());
}

int log_error_count() { return g_errors; }

}  // namespace eng
