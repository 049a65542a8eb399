#include "core/wiring.h"

#include "core/register.h"
#include "platform/anim/anim.h"
#include "platform/content/mesh.h"
#include "platform/input/input.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/scene/scene.h"
#include "platform/services/services.h"
#include "platform/ui/ui.h"

namespace ww {

namespace {

class PrefsCommit final : public eng::Service {
 public:
  void end_frame() override { eng::prefs().commit(); }
  // The system may end a game in the background without a word: what it did is on disk first.
  void on_application_pause(bool) override { eng::prefs().flush(); }
};

// A game in the background makes no sound.
class AudioPause final : public eng::Service {
 public:
  void on_application_pause(bool paused) override { eng::audio().set_paused(paused); }
};

}  // namespace

void register_game() {
  eng::register_mesh_loader();
  eng::register_sound_loader();
  eng::register_ui_types();
  // Interface clips (the win screen's) fade colours as well as moving and scaling.
  eng::register_animated_color<eng::Element>("color", &eng::Element::color);
  eng::register_physics_types();
  eng::register_anim_types();
  eng::register_nav_types();
  register_game_types();
}

void install_game_services(eng::Scene& scene) {
  eng::install_input(scene);
  eng::install_render(scene);
  eng::install_physics(scene);
  eng::install_ui(scene);
  eng::install_anim(scene);
  eng::install_nav(scene);
  scene.add_service<PrefsCommit>();
  scene.add_service<AudioPause>();
}

void wire_game(eng::Scene& scene) {
  register_game();
  install_game_services(scene);
}

}  // namespace ww
