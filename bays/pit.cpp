#include "bays/pit.h"

#include "core/room.h"
#include "player/item.h"

namespace ww {

void Pit::fields(eng::Fields& f) {
  f("_cur_Parabola", _cur_Parabola)("_cur_Zigzag", _cur_Zigzag)("_cur_Ress", _cur_Ress)(
      "_par_Smoke", _par_Smoke)("_c_S", _c_S)("_tx_rust_S", _tx_rust_S)("_item_S", _item_S)(
      "_Car", _Car)("_b_car_Move", _b_car_Move)("_Room", _Room)("_car_Mini_Game", _car_Mini_Game)(
      "_car_Extra", _car_Extra)("_b_Gold", _b_Gold)("_car_Time", _car_Time)("_car_Rust", _car_Rust)(
      "_car_Gloss", _car_Gloss)("_car_Metall", _car_Metall)("_c_Car", _c_Car)("_Migalka", _Migalka)(
      "_name_id", _name_id)("_fx_id_S", _fx_id_S);
}

void Car::fields(eng::Fields& f) {
  f("_b_rust", _b_rust)("_tex_grafity_S", _tex_grafity_S)("_mesh_Engine_S", _mesh_Engine_S)(
      "_mesh_Defender_S", _mesh_Defender_S)("_mesh_Spoiler_S", _mesh_Spoiler_S)("_mesh_Disk_S",
                                                                                _mesh_Disk_S);
}

void Pit::awake() {
  _Room = object().get_component_in_parent<Room>(true);
  if (Room* room = _Room.get()) room->_pit_S.push_back(this);
}

void Pit::on_enable() { start_routine(ie_A()); }

void Pit::on_disable() {}

eng::Routine Pit::ie_A() {
  co_await eng::next_frame();
  if (Room* room = _Room.get()) room->fn_Open_Test();
}

}  // namespace ww
