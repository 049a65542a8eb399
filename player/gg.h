#pragma once

#include <string>

#include "platform/scene/fwd.h"
#include "platform/scene/object.h"

namespace ww {

struct Ch;
struct Room;
struct Tele;
struct Menu;

// The player root: it keeps the player's position and heading across runs, dresses the
// player's figure, opens the perk panel when the player walks into a perk station and buys
// the purchase zone the player stands on.
struct GG : eng::Component {
  static inline eng::Ref<GG> _;
  eng::Ref<Ch> _Ch;
  eng::Ref<Room> _Room;
  eng::Ref<Menu> _Menu;
  eng::Ref<Tele> _Tele;

  void fields(eng::Fields& f) override;
  void awake() override;
  void start() override;
  void fixed_update() override;
  void update() override;
  void on_trigger_enter(eng::Collider& other) override;
  void on_application_pause(bool paused) override;
  void on_application_quit() override { save_position(); }

  static std::string fn_Time_Convert(float millisec);
  // Standing still for a second on a purchase zone the balance covers starts its purchase.
  eng::Routine ie_Buy();

  // The tutorial: shows the first room's hints one at a time (player/tutorial.cpp).
  eng::Routine ie_Help();

 private:
  // What the player's body would meet standing at p: nothing, something solid, or a station or
  // zone that acts when the player arrives (player/spawn.cpp). A saved spot may touch a wall.
  // Leaves the player at p.
  enum class Fit { Clear, Blocked, Acts };
  Fit fit_at(eng::Vec3 p, bool saved);
  // Where a saved position lets the player start.
  eng::Vec3 start_spot(eng::Vec3 saved);
  // The player and the camera rig to p.
  void place(eng::Vec3 p);
  void save_position();
  bool was_moving_ = false;
  bool judge_again_ = false;  // the start spot, once everything has started
};

}  // namespace ww
