#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/targets.h"
#include "platform/input/input.h"

namespace ww::fuzz {

void script(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  std::string error;
  const auto parsed = eng::parse_input_script("s.json", text, error);
  if (parsed) {
    const auto& events = parsed->events;
    const bool in_order =
        std::is_sorted(events.begin(), events.end(),
                       [](const auto& a, const auto& b) { return a.frame < b.frame; });
    if (!in_order || !error.empty()) std::abort();
    return;
  }
  // "s.json:<line>: <what>" with the line inside the text.
  if (error.rfind("s.json:", 0) != 0) std::abort();
  size_t used = 0;
  const int line = std::stoi(error.substr(7), &used);
  if (line < 1 || line > lines || error.compare(7 + used, 2, ": ") != 0) std::abort();
}

}  // namespace ww::fuzz
