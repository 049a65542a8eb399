#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace eng {

enum class LogLevel { Trace, Debug, Info, Warn, Error };

// The developer log. Lines below the threshold cost one comparison.
void set_log_level(LogLevel level);
LogLevel log_level();
bool parse_log_level(std::string_view text, LogLevel& out);
// Replaces the sink (stderr by default); an empty function restores it.
void set_log_sink(std::function<void(LogLevel, const std::string&)> sink);
void log_line(LogLevel level, const std::string& text);
// Error lines since start; the end-to-end checks read it.
int log_error_count();

template <class... A>
void log(LogLevel level, const A&... parts) {
  if (level < log_level()) return;
  std::ostringstream s;
  (s << ... << parts);
  log_line(level, s.str());
}
template <class... A>
void log_trace(const A&... p) {
  log(LogLevel::Trace, p...);
}
template <class... A>
void log_debug(const A&... p) {
  log(LogLevel::Debug, p...);
}
template <class... A>
void log_info(const A&... p) {
  log(LogLevel::Info, p...);
}
template <class... A>
void log_warn(const A&... p) {
  log(LogLevel::Warn, p...);
}
template <class... A>
void log_error(const A&... p) {
  log(LogLevel::Error, p...);
}

}  // namespace eng
