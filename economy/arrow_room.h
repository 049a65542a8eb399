#pragma once

#include <vector>

#include "platform/render/render.h"
#include "platform/scene/scene.h"

namespace ww {

struct Key;

// The guide arrow: while the player can afford the next room, its child 0 shows and turns
// toward that room's unlock station, or toward an open station on the way to it.
struct Arrow_Room : eng::Component {
  static inline eng::Ref<Arrow_Room> _;
  eng::Asset<eng::Texture> _Tx;
  eng::Ref<Key> _key_Trg;
  eng::Ref<Key> _key_End;
  std::vector<eng::Ref<Key>> _key_S;

  void fields(eng::Fields& f) override;
  void awake() override { _ = this; }
  void start() override { start_routine(ie_A()); }
  eng::Routine ie_A();

  static eng::Vec3 fn_V_Y0(eng::Vec3 v) { return {v.x, 0, v.z}; }
  // Rebuilds the station list and guides anew: a new station was revealed.
  static void fn_Restart();

 private:
  void build_station_list();
  // The station to point at this frame (goal or waypoint); none when every station is bought.
  Key* choose_target(eng::Vec3 player);
};

}  // namespace ww
