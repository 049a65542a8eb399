/*
 * Drives the level HUD from waking to the end of a level. awake() finds the screens by child
 * position and shows the game and help ones. ie_A waits for help to close, then polls _input and
 * the developer keys and hands over to ie_Vin or ie_Los. Each of those shows its screen, waits
 * until it is hidden, then starts ALL::ie_A, which replaces this HUD.
 */
#include "core/game.h"

#include <cmath>
#include <sstream>

#include "core/debug.h"
#include "core/level.h"
#include "core/score.h"
#include "fx/banner.h"
#include "fx/sounds.h"
#include "fx/vibration.h"
#include "platform/anim/anim.h"
#include "platform/input/input.h"
#include "platform/render/render.h"
#include "platform/scene/log.h"
#include "platform/scene/time.h"
#include "player/joy.h"

namespace ww {
namespace {

// A null at any step carries through the rest of the path, so callers test only the final result.
eng::Object* child_path(eng::Object* o, std::initializer_list<size_t> path) {
  for (size_t i : path) o = o ? o->child(i) : nullptr;
  return o;
}

template <class T>
T* component_at(eng::Object* o) {
  return o ? o->get_component<T>() : nullptr;
}

void set_active(const eng::Ref<eng::Object>& o, bool on) {
  if (o) o->set_active(on);
}

// An empty reference counts as inactive, so the loops waiting for a screen to close do not hang on
// one.
bool active(const eng::Ref<eng::Object>& o) { return o && o->active_self(); }

}  // namespace

// Minutes are cut to a whole number and the rest keeps its fraction, without padding: 125.5 gives
// "TIME  2 : 5.5".
std::string time_text(double seconds) {
  const int m = static_cast<int>(seconds / 60);
  std::ostringstream s;
  s << "TIME  " << m << " : " << static_cast<float>(seconds - m * 60.0);
  return s.str();
}

void GAME::fields(eng::Fields& f) {
  f("_ui_Game", _ui_Game)("_ui_Help", _ui_Help)("_ui_Los", _ui_Los)("_ui_Vin", _ui_Vin)(
      "_bar_Prog", _bar_Prog)("_txt_N_Lvl", _txt_N_Lvl)("_input", _input)("_vic", _vic);
}

void GAME::awake() {
  _ = this;
  // 0 while the level is undecided; ie_Vin sets 1 and ie_Los sets -1.
  _vic = 0;
  eng::Object* screens = object().child(0);
  _ui_Game = child_path(screens, {0});
  _ui_Help = child_path(screens, {1});
  _ui_Los = child_path(screens, {2});
  _ui_Vin = child_path(screens, {3});
  _bar_Prog = component_at<eng::Image>(child_path(_ui_Game.get(), {0, 1}));
  _txt_N_Lvl = {component_at<eng::Text>(child_path(_ui_Game.get(), {0, 2, 0})),
                component_at<eng::Text>(child_path(_ui_Game.get(), {0, 3, 0}))};
  // The lookups above accept missing screens, so one check here is enough. On failure the screens
  // keep their authored visibility.
  if (!screens || !_ui_Game || !_ui_Help || !_ui_Los || !_ui_Vin) {
    eng::log_error("GAME on '", object().path(), "': child 0 must hold the four screens");
    return;
  }
  screens->set_active(true);
  // All four are hidden first, so the start does not depend on which screens were left visible in
  // the template.
  for (auto* s : {&_ui_Game, &_ui_Help, &_ui_Los, &_ui_Vin}) set_active(*s, false);
  set_active(_ui_Game, true);
  set_active(_ui_Help, true);
  if (eng::Image* bar = _bar_Prog.get()) bar->transform().set_local_scale({0, 1, 1});
  // Without an ALL object the HUD falls back to index 0, shown as level 1.
  const int n = ALL::_ ? ALL::_->_n_Lvl : 0;
  set_level_numbers(n);
  set_level_title(n);
}

// Needs the two entries that awake() puts in _txt_N_Lvl. The index counts from 0, so 4 shows 5 and
// 6.
void GAME::set_level_numbers(int n_lvl) {
  if (eng::Text* t = _txt_N_Lvl[0].get()) t->text = std::to_string(n_lvl + 1);
  if (eng::Text* t = _txt_N_Lvl[1].get()) t->text = std::to_string(n_lvl + 2);
}

void GAME::set_level_title(int n_lvl) {
  eng::Object* title = child_path(_ui_Game.get(), {2});
  const std::string text = "Level " + std::to_string(n_lvl + 1);
  if (eng::Text* t = component_at<eng::Text>(title)) t->text = text;
  if (eng::Text* t = component_at<eng::Text>(child_path(title, {0}))) t->text = text;
  // A banner title shows the text on its stacked layers, which exist from its creation on.
  if (Text_Extrude* banner = component_at<Text_Extrude>(title); banner && !banner->_txt_S.empty())
    banner->fn_Txt(text);
}

// Sets the title again because a banner may have had no layers during awake(), and set_level_title
// passes it the text only once _txt_S is filled.
void GAME::start() { set_level_title(ALL::_ ? ALL::_->_n_Lvl : 0); }

void GAME::update() {
  if (!debug_keys_enabled()) return;
  eng::Input& in = eng::input();
  if (in.key_down("J")) {
    if (JOY_Ui* ui = JOY_Ui::_.get()) ui->_b_enable = !ui->_b_enable;
  }
  if (in.key_down("R")) fn_Reset();
  if (in.key_down("M")) fn_Many();
  if (in.key_down("O")) {
    if (SCORE* s = SCORE::_.get()) s->_many = 0;
  }
  if (in.key_down("T")) eng::log_debug(time_text(eng::time().realtime));
}

void GAME::fn_Reset() {
  if (ALL* all = ALL::_.get()) all->fn_Reset();
}

void GAME::fn_Many() {
  if (SCORE* s = SCORE::_.get()) s->fn_Chek(500);
}

eng::Routine GAME::ie_Vin() {
  eng::log_debug("vin: ", eng::time().time);
  _vic = 1;
  set_active(_ui_Game, false);
  set_active(_ui_Vin, true);
  play_sound(Cue::Won);
  if (eng::Animator* a = _ui_Vin ? _ui_Vin->get_component<eng::Animator>() : nullptr) {
    a->speed = 0.5f;
    a->cross_fade("FinishUIShow", 0.01f);
  }
  eng::Camera* cam = eng::Camera::main();
  // Kept across the waits below. With no main camera it is null, and every effect lookup through
  // it is skipped.
  const eng::Ref<eng::Object> cam_object = cam ? &cam->object() : nullptr;
  for (size_t i : {0u, 1u}) {
    if (eng::Object* c = child_path(cam_object.get(), {i})) c->set_active(true);
  }
  // Counts at twice the frame time, so the pause lasts about half a second: at 0.016 s a frame it
  // takes 32 frames.
  for (float t = 0; t < 1;) {
    t += 2 * eng::time().delta_time;
    co_await eng::next_frame();
  }
  if (auto* p = component_at<eng::ParticleBurst>(child_path(cam_object.get(), {0, 0}))) p->play();
  // Advances and stores the level now, so that ALL::ie_A, started at the end, reads the new
  // numbers back.
  if (ALL* all = ALL::_.get()) all->fn_Next_Level();
  while (active(_ui_Vin)) co_await eng::next_frame();
  // The effects belong to the win screen: the camera outlives the HUD, so they would stay on
  // over the next level.
  for (size_t i : {0u, 1u}) {
    if (eng::Object* c = child_path(cam_object.get(), {i})) c->set_active(false);
  }
  // Started on ALL rather than on this component, because ie_A destroys the HUD's object.
  if (ALL* all = ALL::_.get()) all->start_routine(all->ie_A());
}

// Leaves the level counters alone, so ALL::ie_A brings the HUD back for the same level.
eng::Routine GAME::ie_Los() {
  eng::log_debug("lost");
  _vic = -1;
  set_active(_ui_Game, false);
  set_active(_ui_Los, true);
  while (active(_ui_Los)) co_await eng::next_frame();
  if (ALL* all = ALL::_.get()) all->start_routine(all->ie_A());
}

eng::Routine GAME::ie_A() {
  while (active(_ui_Help)) co_await eng::next_frame();
  for (;;) {
    eng::Input& in = eng::input();
    const bool keys = debug_keys_enabled();
    // Either outcome ends this routine, so it starts at most one flow. A loss is checked first and
    // wins if both hold in one frame.
    if ((keys && in.key_down("R")) || _input == "Los") {
      start_routine(ie_Los());
      co_return;
    }
    if ((keys && in.key_down("T")) || _input == "Vin") {
      start_routine(ie_Vin());
      co_return;
    }
    co_await eng::next_frame();
  }
}

// The pattern is pairs of a delay in seconds and a duration: {0.5, 40, 0.2, 80} waits 0.5,
// vibrates for 40, waits 0.2, vibrates for 80. It is taken by value because the routine still
// reads it after the caller has moved on.
eng::Routine GAME::ie_Vibro(std::vector<float> _f_S) {
  if (_f_S.size() % 2 != 0) {
    eng::log_warn("GAME.ie_Vibro on '", object().path(), "': the pattern has an odd length; ",
                  "its last delay is skipped");
  }
  // Comparing i + 1 avoids subtracting from an unsigned size, which would wrap for an empty
  // pattern. With three values only the first pair plays.
  for (size_t i = 0; i + 1 < _f_S.size(); i += 2) {
    for (float t = 0; t < _f_S[i];) {
      co_await eng::next_frame();
      t += eng::time().delta_time;
    }
    if (VibrationController* v = VibrationController::_.get()) {
      v->AndroidCustomVibrationDuration(static_cast<int64_t>(_f_S[i + 1]));
    }
  }
}

}  // namespace ww
