/*
 * Fills the engine's tables that link names in authored content to C++ code. register_game_types
 * makes a single pass, first over the component types and then over the methods that authored
 * events can call. The strings are the contract with content: a C++ name can change freely while
 * its string stays, but a changed string breaks the content that uses it.
 */
#include "core/register.h"

#include "bays/mini_game.h"
#include "bays/pit.h"
#include "core/analytics.h"
#include "core/game.h"
#include "core/level.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/save_notice.h"
#include "core/score.h"
#include "economy/arrow_room.h"
#include "economy/buy.h"
#include "economy/many.h"
#include "economy/menu.h"
#include "fx/banner.h"
#include "fx/camera_fit.h"
#include "fx/icon3d.h"
#include "fx/render_texture.h"
#include "fx/sounds.h"
#include "fx/tween.h"
#include "fx/vibration.h"
#include "platform/scene/event.h"
#include "player/ch.h"
#include "player/dummy.h"
#include "player/gg.h"
#include "player/item.h"
#include "player/joy.h"
#include "player/key.h"
#include "player/ragdoll.h"
#include "workers/ee.h"

namespace ww {

// Has to run before content that names these types or operations is loaded.
void register_game_types() {
  // The type is a template argument, so its full definition must be included above. One header may
  // supply several types, as core/room.h does with Room and Door.
  eng::register_component<ALL>("ALL");
  eng::register_component<LEVEL>("LEVEL");
  eng::register_component<Tele>("Tele");
  eng::register_component<PROTO>("PROTO");
  eng::register_component<Room>("Room");
  eng::register_component<SaveNotice>("SaveNotice");
  eng::register_component<Door>("Door");
  eng::register_component<SCORE>("SCORE");
  eng::register_component<GAME>("GAME");
  eng::register_component<VibrationController>("VibrationController");
  eng::register_component<APP>("APP");
  eng::register_component<MainUI>("MainUI");
  eng::register_component<IntegrateAndTest>("IntegrateAndTest");
  eng::register_component<JOY>("JOY");
  eng::register_component<JOY_Ui>("JOY_Ui");
  eng::register_component<Ch>("Ch");
  eng::register_component<GG>("GG");
  eng::register_component<Key>("Key");
  eng::register_component<Pit>("Pit");
  eng::register_component<Car>("Car");
  eng::register_component<Mini_Game>("Mini_Game");
  eng::register_component<Item>("Item");
  eng::register_component<Info>("Info");
  eng::register_component<Menu>("Menu");
  eng::register_component<Many>("Many");
  eng::register_component<Ragdoll>("Ragdoll");
  eng::register_component<Dummy>("Dummy");
  eng::register_component<Arrow_Room>("Arrow_Room");
  eng::register_component<fx_Trn_Loop>("fx_Trn_Loop");
  eng::register_component<fx_Enable>("fx_Enable");
  eng::register_component<Text_Extrude>("Text_Extrude");
  eng::register_component<UI_3d_Icon>("UI_3d_Icon");
  eng::register_component<RenderTextureResizer>("RenderTextureResizer");
  eng::register_component<CameraFit>("CameraFit");
  eng::register_component<Garb>("Garb");
  eng::register_component<Ee>("Ee");
  eng::register_component<Buy>("Buy");
  eng::register_component<Sounds>("Sounds");
  eng::register_component<SoundButton>("SoundButton");

  // GAME, ALL and JOY each register an operation called "fn_Reset". The member pointer carries the
  // class, which is what tells the three apart, so the name alone does not identify an operation.
  eng::register_operation("fn_Reset", &GAME::fn_Reset);
  eng::register_operation("fn_Many", &GAME::fn_Many);
  eng::register_operation("fn_Input", &GAME::fn_Input);
  eng::register_operation("fn_Vin", &GAME::fn_Vin);
  eng::register_operation("fn_Los", &GAME::fn_Los);
  eng::register_operation("fn_Txt", &Text_Extrude::fn_Txt);
  eng::register_operation("fn_Reset", &ALL::fn_Reset);
  // Takes an int, unlike fn_Perk_Draw below: operations may have an argument or none, and the
  // signature comes from the member pointer.
  eng::register_operation("fn_Pekr_But", &PROTO::fn_Pekr_But);
  eng::register_operation("fn_Perk_Draw", &PROTO::fn_Perk_Draw);
  eng::register_operation("fn_But_Dw", &JOY::fn_But_Dw);
  eng::register_operation("fn_But_Up", &JOY::fn_But_Up);
  eng::register_operation("fn_Reset", &JOY::fn_Reset);
  // The cast picks the overload that takes a single int; the bare name of an overloaded method
  // would leave the template argument undecided.
  eng::register_operation("SendAttributionEvent",
                          static_cast<void (APP::*)(int)>(&APP::SendAttributionEvent));
  eng::register_operation("OnMapStart", &MainUI::OnMapStart);
  eng::register_operation("OnMapFinish", &MainUI::OnMapFinish);
  eng::register_operation("PopVibration", &VibrationController::PopVibration);
  eng::register_operation("PeekVibration", &VibrationController::PeekVibration);
  eng::register_operation("NopeVibration", &VibrationController::NopeVibration);
  // The unusual spelling is part of the name content refers to. Correcting the string here alone
  // would cut off events that use it.
  eng::register_operation("VibrateDeafault", &VibrationController::VibrateDeafault);
  eng::register_operation("ToggleSound", &SoundButton::ToggleSound);
}

}  // namespace ww
