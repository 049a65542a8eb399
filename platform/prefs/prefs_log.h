#pragma once

#include <string>

namespace eng::detail {

// Hands one line to the sink installed by set_prefs_log().
void log_prefs(const std::string& line);

}  // namespace eng::detail
