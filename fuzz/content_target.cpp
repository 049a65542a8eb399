#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/wiring.h"
#include "fuzz/targets.h"
#include "platform/content/content.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"

namespace ww::fuzz {
namespace {

// "<file>:<line>: " with a line from 1, or a folder message, which content from memory never
// gives.
bool names_file_and_line(const std::string& error) {
  const size_t colon = error.find(".json:");
  if (colon == std::string::npos) return false;
  size_t at = colon + 6;
  const size_t digits = at;
  while (at < error.size() && error[at] >= '0' && error[at] <= '9') ++at;
  return at > digits && error[digits] != '0' && error.compare(at, 2, ": ") == 0;
}

}  // namespace

void content(const uint8_t* data, size_t size) {
  static const bool wired = [] {
    register_game();
    eng::set_log_level(eng::LogLevel::Error);
    return true;
  }();
  (void)wired;
  std::vector<std::pair<std::string, std::string>> files;
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (size_t start = 0;;) {
    const size_t end = std::min(input.find('\0', start), input.size());
    files.emplace_back("scene/" + std::to_string(files.size()) + ".json",
                       input.substr(start, end - start));
    if (end == input.size()) break;
    start = end + 1;
  }
  eng::Scene scene;
  install_game_services(scene);
  const eng::ContentResult r = eng::load_content_files(scene, files);
  if (!r.ok &&
      (!names_file_and_line(r.error) || !scene.roots().empty() || !scene.templates().empty())) {
    std::abort();
  }
}

}  // namespace ww::fuzz
