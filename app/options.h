#pragma once

#include <optional>
#include <string>

#include "platform/scene/log.h"

namespace ww {

struct Options {
  bool headless = false;
  std::optional<long> frames;
  std::optional<double> seconds;
  std::optional<float> dt;  // fixed frame time; headless defaults to 1/60
  std::optional<uint64_t> seed;
  std::string prefs;    // "" is the user's data folder
  std::string content;  // "" is the installed content folder
  std::string cache;    // "" is the user's cache folder
  std::string script;
  std::string dump;
  std::string screenshot;
  std::string profile;     // folder for the run's frame costs and balance plot
  bool offscreen = false;  // headless, but every frame is drawn offscreen
  std::string analytics;   // "" is the user's data folder in a window, nowhere headless
  int width = 720;
  int height = 1280;
  std::optional<float> world_scale;  // the content's unless given
  bool touch_from_mouse = false;
  bool debug_keys = false;
  bool autopilot = false;  // the game plays itself through synthesised input
  eng::LogLevel log_level = eng::LogLevel::Info;
  bool help = false;
};

// Parses the command line; on a bad option returns nothing and sets `error`.
std::optional<Options> parse_options(int argc, char** argv, std::string& error);
const char* usage();

}  // namespace ww
