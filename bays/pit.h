#pragma once

#include <string>
#include <vector>

#include "platform/content/content.h"
#include "platform/render/render.h"
#include "platform/scene/fwd.h"
#include "platform/scene/object.h"

namespace ww {

struct Room;
struct Car;
struct Item;

// A service bay: its endless car cycle, the wanted-part icons, the queue of repair effects
// and the payout. Deliverers (characters) change `_item_S` and `_fx_id_S` directly.
struct Pit : eng::Component {
  eng::Curve _cur_Parabola;
  eng::Curve _cur_Zigzag;
  eng::Curve _cur_Ress;
  eng::Template _par_Smoke;
  std::vector<eng::Color> _c_S;
  std::vector<eng::Asset<eng::Texture>> _tx_rust_S;
  std::vector<eng::Ref<Item>> _item_S;
  eng::Ref<Car> _Car;
  bool _b_car_Move = false;
  eng::Ref<Room> _Room;
  bool _car_Mini_Game = false;
  bool _car_Extra = false;
  bool _b_Gold = false;
  float _car_Time = 0;
  float _car_Rust = 0;
  float _car_Gloss = 0;
  float _car_Metall = 0;
  eng::Color _c_Car;
  eng::Ref<eng::Object> _Migalka;
  std::vector<std::string> _name_id = {"ie_fx_Disk",   "ie_fx_Ress_Up", "ie_fx_Color",
                                       "ie_fx_Graff",  "ie_fx_Mesh_4",  "ie_fx_Mesh_2",
                                       "ie_fx_Mesh_3", "ie_fx_Ress_Dw"};
  std::vector<int> _fx_id_S;

  void fields(eng::Fields& f) override;
  void awake() override;
  void on_enable() override;
  void on_disable() override;

  // The car cycle, the effect-queue runner and the payout.
  eng::Routine ie_A();
  eng::Routine ie_Up();
  eng::Routine ie_Many(int _kol_many);

  // The car's look.
  void fn_Up_Color(float _f_gloss, float _f_metall, eng::Color _c, float _f_rust, bool _b_rnd);
  void fn_Up_Graff(const eng::Asset<eng::Texture>& _tx, int _n);
  void fn_Up_Disk();

  // The repair effects, one per part id through `_name_id`.
  eng::Routine ie_fx_Disk();
  eng::Routine ie_fx_Ress_Up();
  eng::Routine ie_fx_Color();
  eng::Routine ie_fx_Graff();
  eng::Routine ie_fx_Mesh_4();
  eng::Routine ie_fx_Mesh_2();
  eng::Routine ie_fx_Mesh_3();
  eng::Routine ie_fx_Ress_Dw();
  // The effect routine of that name, or an empty one for an unknown name (logged).
  eng::Routine effect(const std::string& name);
  static bool is_effect(const std::string& name);
  // Every entry of `_name_id` names a repair effect.
  std::string validate() const override;

 private:
  // Icons, colour, collider and the mini-game roll of a new car; false when the room has no
  // car templates.
  bool create_car();
  void create_icons(Car& car);
  eng::Routine fx_mesh(int _n, const std::vector<eng::Template> Car::*list, float wobble);
  void rust_wipe(float t);
  eng::Renderer* body_renderer() const;
  eng::Object* body() const;
  eng::Object* wheels() const;
  bool warned_rust_ = false;
};

// The car on a bay; its fields are authored on each car template.
struct Car : eng::Component {
  bool _b_rust = false;
  std::vector<eng::Asset<eng::Texture>> _tex_grafity_S;
  std::vector<eng::Template> _mesh_Engine_S;
  std::vector<eng::Template> _mesh_Defender_S;
  std::vector<eng::Template> _mesh_Spoiler_S;
  std::vector<eng::Template> _mesh_Disk_S;

  void fields(eng::Fields& f) override;
  // Child 0 the body group (the body's renderer at its child 0, the part sockets at 2 to 4),
  // child 1 the four wheels, child 2 the top anchor.
  std::string validate() const override;
};

}  // namespace ww
