// Per-frame cost of the game itself, wired as the app wires it: the shipped content played by
// the autopilot, and a crowded workshop of hired workers, without drawing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "autopilot/autopilot.h"
#include "core/game.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "core/wiring.h"
#include "economy/many.h"
#include "economy/menu.h"
#include "platform/content/content.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene.h"
#include "player/key.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// The shipped game on a store of its own, wired as the app wires it; false (and the benchmark
// skipped with the content's message) when the content does not load.
bool start_game(eng::Scene& scene, benchmark::State& state) {
  eng::set_prefs(eng::Prefs::in_memory());
  scene.random().seed_with(1);
  ww::wire_game(scene);
  if (const eng::ContentResult r = eng::load_content(scene, eng::default_content_dir()); !r.ok) {
    state.SkipWithError(r.error.c_str());
    return false;
  }
  return true;
}

void BM_GameFrame(benchmark::State& state) {
  eng::Scene scene;
  if (!start_game(scene, state)) return;
  ww::install_autopilot(scene);
  // Past the start-up, into play.
  for (int i = 0; i < 120; ++i) scene.frame(kFrame);
  for (auto _ : state) scene.frame(kFrame);
}
BENCHMARK(BM_GameFrame)->Unit(benchmark::kMicrosecond);

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

double p99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// Tops the room up to the most pickups a room keeps, thrown where a served car would throw them.
void throw_pickups(ww::Room& room, const eng::Object& tmpl, eng::Vec3 centre) {
  while (room._many_S.size() < ww::kMaxPickups) {
    eng::Random& r = eng::random();
    const eng::Vec3 at = centre + eng::Vec3{r.range(-6.0f, 6.0f), 1, r.range(-8.0f, 8.0f)};
    eng::Object& o = eng::scene().instantiate(tmpl, at, eng::Quat::identity(), &room.object());
    o.get_component<ww::Many>()->fn_(at, 10, &room.object(), &room, false);
  }
}

// The first workshop with all four rooms open and in view, every bay bought, six workers in
// each room with the first upgrades, and each room kept at 33 pickups: the most the game's
// rules let a level hold at once.
void BM_CrowdedWorkshop(benchmark::State& state) {
  eng::Scene scene;
  if (!start_game(scene, state)) return;
  for (int i = 0; i < 2; ++i) scene.frame(kFrame);
  ww::PROTO& proto = *ww::PROTO::_;
  ww::GAME::_->_ui_Help->set_active(false);
  // No streaming: every room stays in view.
  proto.stop_all_routines();
  proto.start_routine(proto.ie_A());
  proto.start_routine(proto.ie_Many());
  proto.start_routine(proto.ie_Dohod());
  ww::SCORE::_->fn_Chek(1e7f);
  std::vector<eng::Vec3> centres;
  for (const eng::Ref<ww::Room>& ref : proto._room_S) {
    ww::Room& room = *ref;
    room.area()->set_active(true);
    room.object().set_active(true);
    for (ww::Key* k : room.object().get_components_in_children<ww::Key>(true)) {
      eng::Object* slot = k->object().parent();
      if (!k->is_unlock_station() || !slot || !slot->child(1)) continue;
      k->object().set_active(false);
      slot->child(1)->set_active(true);
    }
    for (size_t p = 1; p < room._perk_S.size(); ++p) room._perk_S[p]._kol = 1;
    eng::Vec3 centre = room._Menu->transform().position();
    centre.x = 0;
    centres.push_back(centre);
    for (int w = 0; w < 6; ++w) {
      const eng::Vec3 at = centre + eng::Vec3{-4.0f + 1.6f * static_cast<float>(w), 0, 0};
      scene.instantiate(*proto._pref_Ee.get(), at, eng::Quat::identity(), &room.object());
    }
  }
  auto top_up = [&] {
    for (size_t i = 0; i < proto._room_S.size(); ++i) {
      throw_pickups(*proto._room_S[i], *proto._pref_Many.get(), centres[i]);
    }
  };
  // Ten seconds in: cars have come, workers are on their rounds.
  for (int i = 0; i < 600; ++i) {
    top_up();
    scene.frame(kFrame);
  }
  std::vector<double> total, navigation, physics, game, animation;
  for (auto _ : state) {
    state.PauseTiming();
    top_up();
    state.ResumeTiming();
    scene.frame(kFrame);
    const eng::FrameTimings& t = scene.timings();
    total.push_back(t.total() * 1e3);
    navigation.push_back(t.navigation * 1e3);
    physics.push_back(t.physics * 1e3);
    game.push_back((t.update + t.routines + t.late_update) * 1e3);
    animation.push_back(t.animation * 1e3);
  }
  state.counters["frame_mean_ms"] = mean(total);
  state.counters["frame_p99_ms"] = p99(total);
  state.counters["nav_mean_ms"] = mean(navigation);
  state.counters["nav_p99_ms"] = p99(navigation);
  state.counters["physics_mean_ms"] = mean(physics);
  state.counters["game_mean_ms"] = mean(game);
  state.counters["anim_mean_ms"] = mean(animation);
  state.counters["workers"] = static_cast<double>(proto._ee_all_S.size());
}
// One simulated minute after the warm-up.
BENCHMARK(BM_CrowdedWorkshop)->Iterations(3600)->Unit(benchmark::kMillisecond);

}  // namespace
