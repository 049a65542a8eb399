#pragma once

#include <vector>

#include "platform/content/content.h"
#include "platform/scene/fwd.h"
#include "platform/scene/object.h"

namespace ww {

struct GAME;
struct Tele;

// Which level is played: the counter the player sees and the template it was made from.
struct ALL : eng::Component {
  static inline eng::Ref<ALL> _;
  int _n_Lvl = 0;
  int _r_Lvl = 0;
  eng::Ref<GAME> _cur_GAME;
  eng::Template _pref_GAME;
  std::vector<eng::Template> _pref_LEVEL_S;

  void fields(eng::Fields& f) override;
  // The HUD template and at least one level template are named.
  std::string validate() const override;
  void awake() override;
  // Loads the indices and builds the level HUD (and with it the world) anew.
  eng::Routine ie_A();
  // After a win: the next counter, the template list replayed in order past its end.
  void fn_Next_Level();
  // Wipes all progress and reloads the scene.
  void fn_Reset();
  // Walked into a teleport: the player and camera move back 38 units per level, and the level
  // world is replaced by the level `_go` templates on, with its stored world.
  void fn_Tele(int _go);
};

// The root of a level world.
struct LEVEL : eng::Component {
  static inline eng::Ref<LEVEL> _;
  eng::Color _c_Fog;

  void fields(eng::Fields& f) override { f("_c_Fog", _c_Fog); }
  // Every room sits in its area after the area's unlock station, and every bay that starts
  // closed in its slot after the bay's.
  std::string validate() const override;
  void awake() override { _ = this; }
};

// A teleport trigger volume: how many levels it moves.
struct Tele : eng::Component {
  int _go = 1;
  void fields(eng::Fields& f) override { f("_go", _go); }
};

// The next (counter, template) after a win with `count` templates.
std::pair<int, int> next_level(int n_lvl, int count);
// The (counter, template) a teleport by `go` leads to. The template index wraps at both ends
// of the list, as wins do past its end; the counter does not go below 0.
std::pair<int, int> teleport_level(int n_lvl, int r_lvl, int go, int count);
// The diagnostic name of the HUD copy.
std::string hud_name(const std::string& base, int n_lvl, int r_lvl, int count);

}  // namespace ww
