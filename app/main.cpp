// wrenchworks: the game in a window, or headless for tests and benchmarks.
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "app/options.h"
#include "platform/content/content.h"
#include "platform/content/mesh.h"
#include "platform/input/input.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene.h"

namespace {

// Commits the preference store at the end of every frame and on pause.
class PrefsCommit final : public eng::Service {
 public:
  void end_frame() override { eng::prefs().commit(); }
  void on_application_pause(bool) override { eng::prefs().commit(); }
};

void register_types() { eng::register_mesh_loader(); }

void install_services(eng::Scene& scene) {
  eng::install_input(scene);
  scene.add_service<PrefsCommit>();
}

int fail(const std::string& message) {
  std::fprintf(stderr, "wrenchworks: %s\n", message.c_str());
  return 1;
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

int run(const ww::Options& o) {
  eng::set_log_level(o.log_level);
  eng::set_prefs_log([](const std::string& line) { eng::log_warn("prefs: ", line); });
  eng::set_prefs(eng::Prefs::open(o.prefs.empty() ? eng::default_prefs_path() : o.prefs));

  if (!o.headless) {
    return fail("the window is not available in this build yet; run with --headless");
  }

  std::optional<eng::InputScript> script;
  if (!o.script.empty()) {
    std::string error;
    script = eng::load_input_script(o.script, error);
    if (!script) return fail(error);
  }

  eng::Scene scene;
  scene.random().seed_with(o.seed.value_or(1));
  register_types();
  install_services(scene);
  const std::string content = o.content.empty() ? eng::default_content_dir() : o.content;
  if (const eng::ContentResult r = eng::load_content(scene, content); !r.ok) return fail(r.error);
  if (script) eng::play_input_script(scene, std::move(*script));

  const float dt = o.dt.value_or(1.0f / 60.0f);
  const long frames = o.frames ? *o.frames : static_cast<long>(std::ceil(*o.seconds / dt - 1e-9));
  const auto wall_start = std::chrono::steady_clock::now();
  for (long i = 0; i < frames; ++i) scene.frame(dt);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

  if (!o.dump.empty() && !write_file(o.dump, eng::dump_scene(scene))) {
    return fail(o.dump + ": cannot be written");
  }
  scene.quit();
  eng::prefs().commit();
  std::printf("frames %ld, simulated %.3f s, wall %.3f s, %.1f frames/s\n", frames,
              scene.time().time, wall, wall > 0 ? frames / wall : 0.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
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
