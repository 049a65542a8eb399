// wrenchworks: the game in a window, or headless for tests and benchmarks.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/options.h"
#include "app/output_paths.h"
#include "app/profile.h"
#include "autopilot/autopilot.h"
#include "core/debug.h"
#include "core/score.h"
#include "core/wiring.h"
#include "platform/content/content.h"
#include "platform/input/input.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/scene/scene.h"
#include "platform/scene/timeline.h"
#include "platform/services/services.h"

namespace {

using Clock = std::chrono::steady_clock;

int fail(const std::string& message) {
  std::fprintf(stderr, "wrenchworks: %s\n", message.c_str());
  return 1;
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

void open_services(const ww::Options& o) {
  eng::set_prefs_log([](const std::string& line) { eng::log_warn("prefs: ", line); });
  eng::set_prefs(eng::Prefs::open(o.prefs.empty() ? eng::default_prefs_path() : o.prefs));
  eng::set_bake_cache_dir(o.cache.empty() ? eng::default_bake_cache_dir() : o.cache);
  // Headless runs report nothing unless asked to, so tests leave no trace in the user's data.
  const std::string analytics = !o.analytics.empty() ? o.analytics
                                : o.headless         ? ""
                                                     : eng::default_analytics_path();
  if (!analytics.empty()) {
    const auto log = eng::AnalyticsLog::open({.path = analytics});
    eng::set_attribution(log->attribution_sink());
    eng::set_product_analytics(log->product_sink());
  }
  if (eng::is_mobile_platform()) eng::set_haptics(eng::make_device_haptics());
}

int run(const ww::Options& o) {
  eng::set_log_level(o.log_level);
  // Found now, not after a long run that has nowhere to go.
  if (const std::string p = ww::unwritable_output(o); !p.empty()) return fail(p);
  // Headless scripts drive the developer keys too; players only get them on request.
  ww::set_debug_keys(o.debug_keys || (o.headless && !o.script.empty()));

  std::optional<eng::InputScript> script;
  if (!o.script.empty()) {
    std::string error;
    script = eng::load_input_script(o.script, error);
    if (!script) return fail(error);
  }

  // Headless runs make a display only to take a screenshot or to draw offscreen.
  std::unique_ptr<eng::Display> display;
  if (!o.headless || o.offscreen || !o.screenshot.empty()) {
    eng::DisplayOptions d;
    d.headless = o.headless;
    d.width = o.width;
    d.height = o.height;
    d.touch_from_mouse = o.touch_from_mouse;
    d.world_scale = o.world_scale;
    std::string error;
    const double began = eng::process_seconds();
    display = eng::Display::open(d, error);
    if (!display) return fail(error);
    eng::record_event("display open", began);
  } else {
    eng::set_screen_size(o.width, o.height);
  }
  // After the display: the driver compiles the first frame's shaders meanwhile.
  open_services(o);
  // A window's sound device opens on a thread of its own while the content loads; headless runs
  // open none and only keep what was asked to play. It closes before the display shuts SDL down.
  struct CloseAudio {
    ~CloseAudio() { eng::set_audio(nullptr); }
  } close_audio;
  if (!o.headless) eng::set_audio(eng::make_device_audio());

  eng::Scene scene;
  scene.random().seed_with(o.seed       ? *o.seed
                           : o.headless ? 1
                                        : Clock::now().time_since_epoch().count());
  ww::wire_game(scene);
  const std::string content = o.content.empty() ? eng::default_content_dir() : o.content;
  const double content_began = eng::process_seconds();
  if (const eng::ContentResult r = eng::load_content(scene, content); !r.ok) return fail(r.error);
  eng::record_event("content loaded", content_began);
  if (script) eng::play_input_script(scene, std::move(*script));
  if (o.autopilot) ww::install_autopilot(scene);

  const float fixed_dt = o.dt.value_or(1.0f / 60.0f);
  // With a fixed frame time seconds are a frame count; a window's real frame times are summed.
  const bool fixed = o.headless || o.dt;
  const long limit = o.frames ? *o.frames
                     : o.seconds && fixed
                         ? static_cast<long>(std::ceil(*o.seconds / fixed_dt - 1e-9))
                         : -1;
  const double time_limit = o.seconds && !fixed ? *o.seconds : -1;
  ww::Profile profile;
  if (!o.profile.empty()) {
    ww::SCORE::on_booking = [&](float delta, float balance) {
      profile.booking(scene.time().time, delta, balance);
    };
  }
  const bool draw = !o.headless || o.offscreen;
#if defined(__GLIBC__)
  double next_trim = 0;
#endif
  const auto wall_start = Clock::now();
  auto last = wall_start;
  long frames = 0;
  if (!o.profile.empty()) profile.begin();
  while ((limit < 0 || frames < limit) && (time_limit < 0 || scene.time().time < time_limit)) {
    float dt = fixed_dt;
    if (!o.headless) {
      if (!display->pump_events(scene)) break;
      const auto now = Clock::now();
      if (!o.dt) dt = std::chrono::duration<float>(now - last).count();
      last = now;
    }
    const double frame_began = eng::process_seconds();
    scene.frame(dt);
    ++frames;
    if (frames == 1) eng::record_event("first frame simulated", frame_began);
    const double render_began = eng::process_seconds();
    if (draw) display->render(scene);
    if (draw && frames == 1) eng::record_event("first frame drawn", render_began);
    if (!o.profile.empty()) {
      const double render = draw ? eng::process_seconds() - render_began : 0;
      profile.sample(scene, render, ww::SCORE::_ ? ww::SCORE::_->_many : 0);
    }
#if defined(__GLIBC__)
    // What the game and the driver free (a frame's binned triangles, the loader's buffers)
    // leaves holes in the heap that later allocations do not all fit, and their pages stay
    // counted to the process: given back every ten seconds from the first frame on, they no
    // longer add up into the session's peak. A trim takes about a millisecond.
    if (scene.time().time >= next_trim) {
      next_trim = scene.time().time + 10;
      malloc_trim(0);
    }
#endif
  }
  const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
  if (!o.profile.empty()) profile.end();

  if (!o.screenshot.empty()) {
    if (!draw) display->render(scene);
    std::string error;
    if (!display->save_screenshot(o.screenshot, error)) return fail(error);
  }
  if (!o.dump.empty() && !write_file(o.dump, eng::dump_scene(scene))) {
    return fail(o.dump + ": cannot be written");
  }
  if (!o.profile.empty()) {
    std::string error;
    if (!profile.write(o.profile, error)) return fail(error);
  }
  scene.quit();
  ww::SCORE::on_booking = nullptr;
  eng::prefs().flush();
  // The product sink flushes as it goes; the log writes what is queued once both are gone.
  eng::set_product_analytics(nullptr);
  eng::set_attribution(nullptr);
  std::printf("frames %ld, simulated %.3f s, wall %.3f s, %.1f frames/s\n", frames,
              scene.time().time, wall, wall > 0 ? frames / wall : 0.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // One heap for every thread, set before any thread starts. The game allocates on its main
  // thread and the driver's rasteriser threads hardly at all, so an arena per thread buys no
  // speed here, while each keeps free memory of its own that no other thread can reuse.
  mallopt(M_ARENA_MAX, 1);
#endif
  eng::record_event("main entered", 0);
  std::string error;
  const auto options = ww::parse_options(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "wrenchworks: %s (see --help)\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(ww::usage(), stdout);
    return 0;
  }
  return run(*options);
}
