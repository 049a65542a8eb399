#pragma once

#include <string>
#include <vector>

#include "platform/physics/physics.h"
#include "platform/scene/fwd.h"
#include "platform/scene/object.h"
#include "platform/ui/ui.h"

namespace ww {

// The level HUD: four screens (game, help, lose, win), the level labels and the progress
// bar; it runs the win and lose flows and the developer keys.
struct GAME : eng::Component {
  static inline eng::Ref<GAME> _;
  eng::Ref<eng::Object> _ui_Game;
  eng::Ref<eng::Object> _ui_Help;
  eng::Ref<eng::Object> _ui_Los;
  eng::Ref<eng::Object> _ui_Vin;
  eng::Ref<eng::Image> _bar_Prog;
  std::vector<eng::Ref<eng::Text>> _txt_N_Lvl;
  eng::RaycastHit _hit;
  std::string _input;
  int _vic = 0;

  void fields(eng::Fields& f) override;
  void awake() override;
  void start() override;
  void update() override;

  eng::Routine ie_Vin();
  eng::Routine ie_Los();
  eng::Routine ie_A();
  eng::Routine ie_Vibro(std::vector<float> _f_S);
  void fn_Reset();
  void fn_Many();
  void fn_Input(std::string _IN_str) { _input = std::move(_IN_str); }
  // Starts the flows from authored controls.
  void fn_Vin() { start_routine(ie_Vin()); }
  void fn_Los() { start_routine(ie_Los()); }

  // Sets the two level title texts (child 2 of the game screen and its child 0).
  void set_level_title(int n_lvl);
  // Sets the level bar's two numbers: this level and the next, as the player counts them.
  void set_level_numbers(int n_lvl);
};

// "TIME  m : s" for the running time, as the developer key T logs it.
std::string time_text(double seconds);

}  // namespace ww
