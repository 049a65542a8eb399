/*
 * Turns the command line into an Options value in one pass from left to right, and holds the help
 * text. A branch of the loop either sets a flag or takes the argument after the option, checks it
 * and stores it; the first failure fills the error text and ends the parse with no result. Rules
 * that tie several options together are checked after the loop, so the order in which they are
 * given does not matter. An option given twice keeps its last value.
 */
#include "app/options.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "platform/render/render.h"

namespace ww {
namespace {

// Succeeds only when the whole text is one number. from_chars ignores the locale and takes no
// leading space or plus sign; empty or out-of-range text fails and leaves `out` as it was.
template <class N>
bool parse_number(std::string_view text, N& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The end check refuses trailing text: "60fps" would otherwise pass as 60.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Returns a string literal, so nobody frees it. The list is kept by hand: an option added to the
// parser has to be added here too.
const char* usage() {
  return "usage: wrenchworks [options]\n"
         "  --headless          run without a window (needs --frames or --seconds)\n"
         "  --frames N          stop after N frames\n"
         "  --seconds S         stop after S seconds of game time\n"
         "  --dt S              fixed frame time in seconds (headless default 1/60)\n"
         "  --seed N            seed of the random stream (headless default 1)\n"
         "  --prefs FILE        preference file (default: the user's data folder)\n"
         "  --content DIR       content folder (default: the installed one)\n"
         "  --cache DIR         folder for baked fonts and navigation (default: the user's cache)\n"
         "  --script FILE       input timeline to play (see the README)\n"
         "  --dump FILE         write the scene state as JSON after the last frame\n"
         "  --screenshot FILE   write a PNG of the last frame\n"
         "  --offscreen         headless, drawing every frame offscreen\n"
         "  --profile DIR       write frame costs (summary.json) and a balance plot there\n"
         "  --size WxH          window or screenshot size in pixels (default 720x1280)\n"
         "  --world-scale S     draw the world at S of the size, 0.25 to 1 (default: the "
         "content's)\n"
         "  --touch-from-mouse  the mouse acts as a finger\n"
         "  --debug-keys        the developer keys work (they can wipe progress)\n"
         "  --autopilot         the game plays itself (window or headless)\n"
         "  --analytics FILE    where analytics events go (JSON lines)\n"
         "  --log-level L       trace, debug, info, warn or error (default info)\n"
         "  --help              this text\n";
}

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Moves `i` on, so the loop does not read the value as an option of its own. It takes the next
    // argument whatever it looks like: "--frames --headless" complains that '--headless' is not a
    // frame count.
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return std::nullopt;
      }
      return std::string_view(argv[++i]);
    };
    // Returns nullopt, so a caller can set the error and leave the parser in one statement.
    auto bad = [&](std::string_view v, const char* what) {
      error = std::string(arg) + ": '" + std::string(v) + "' is not " + what;
      return std::nullopt;
    };
    if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--frames") {
      const auto v = value();
      if (!v) return std::nullopt;
      long n = 0;
      // A signed parse accepts "-5", hence the separate test. Zero is allowed and runs no frame at
      // all.
      if (!parse_number(*v, n) || n < 0) return bad(*v, "a frame count");
      o.frames = n;
    } else if (arg == "--seconds") {
      const auto v = value();
      if (!v) return std::nullopt;
      double s = 0;
      // from_chars reads "inf" and "nan" as numbers, and a NaN would slip past the comparison with
      // 0.
      if (!parse_number(*v, s) || !std::isfinite(s) || s < 0) return bad(*v, "a number of seconds");
      o.seconds = s;
    } else if (arg == "--dt") {
      const auto v = value();
      if (!v) return std::nullopt;
      float s = 0;
      // Zero must stay out: the run divides --seconds by this value to get its frame count.
      if (!parse_number(*v, s) || !std::isfinite(s) || s <= 0 || s > 1) {
        return bad(*v, "a frame time above 0 and at most 1 s");
      }
      o.dt = s;
    } else if (arg == "--seed") {
      const auto v = value();
      if (!v) return std::nullopt;
      uint64_t n = 0;
      // Parsing into an unsigned type refuses "-1" instead of wrapping it to a huge seed.
      if (!parse_number(*v, n)) return bad(*v, "a seed (a whole number)");
      o.seed = n;
    } else if (arg == "--touch-from-mouse") {
      o.touch_from_mouse = true;
    } else if (arg == "--debug-keys") {
      o.debug_keys = true;
    } else if (arg == "--offscreen") {
      // Implies headless, so the check after the loop asks for --frames or --seconds here as well.
      o.headless = o.offscreen = true;
    } else if (arg == "--autopilot") {
      o.autopilot = true;
    } else if (arg == "--size") {
      const auto v = value();
      if (!v) return std::nullopt;
      const size_t x = v->find('x');
      int w = 0, h = 0;
      // The test for a missing 'x' has to come first: npos + 1 wraps to 0, so "720" would be read
      // as both width and height. "720x1280x2" fails because "1280x2" is not a number.
      if (x == std::string_view::npos || !parse_number(v->substr(0, x), w) ||
          !parse_number(v->substr(x + 1), h) || w < 16 || h < 16 || w > 8192 || h > 8192) {
        return bad(*v, "a size like 720x1280");
      }
      o.width = w;
      o.height = h;
    } else if (arg == "--world-scale") {
      const auto v = value();
      if (!v) return std::nullopt;
      float s = 0;
      if (!parse_number(*v, s)) return bad(*v, "a number");
      // The renderer decides which scales it takes; a non-empty answer is the reason for refusing.
      if (const std::string why = eng::check_world_scale(s); !why.empty()) {
        error = std::string(arg) + ": " + why;
        return std::nullopt;
      }
      o.world_scale = s;
    } else if (arg == "--prefs" || arg == "--content" || arg == "--script" || arg == "--dump" ||
               arg == "--screenshot" || arg == "--analytics" || arg == "--profile" ||
               arg == "--cache") {
      const auto v = value();
      if (!v) return std::nullopt;
      // An empty path in Options stands for the default or for "not asked for", so an empty one
      // given explicitly is refused rather than silently ignored.
      if (v->empty()) return bad(*v, "a path");
      // --dump is the fallback of this chain: an option added to the condition above but not here
      // would overwrite the dump path.
      std::string& target = arg == "--prefs"        ? o.prefs
                            : arg == "--content"    ? o.content
                            : arg == "--script"     ? o.script
                            : arg == "--screenshot" ? o.screenshot
                            : arg == "--analytics"  ? o.analytics
                            : arg == "--profile"    ? o.profile
                            : arg == "--cache"      ? o.cache
                                                    : o.dump;
      target = std::string(*v);
    } else if (arg == "--log-level") {
      const auto v = value();
      if (!v) return std::nullopt;
      if (!eng::parse_log_level(*v, o.log_level))
        return bad(*v, "trace, debug, info, warn or error");
    } else {
      error = "unknown option '" + std::string(arg) + "'";
      return std::nullopt;
    }
  }
  if (o.frames && o.seconds) {
    error = "--frames and --seconds cannot be used together";
    return std::nullopt;
  }
  // Without a window there is no event pump to end the run, so a headless loop with no limit would
  // go on for ever.
  if (o.headless && !o.frames && !o.seconds) {
    error = "--headless needs --frames N or --seconds S";
    return std::nullopt;
  }
  return o;
}

}  // namespace ww
