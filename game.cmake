# The game's components, one library over the subsystem folders.
add_library(ww_game STATIC
  bays/mini_game.cpp
  bays/pit.cpp
  bays/pit_effects.cpp
  bays/pit_look.cpp
  core/analytics.cpp
  core/debug.cpp
  core/game.cpp
  core/ground.cpp
  core/level_check.cpp
  core/level.cpp
  core/proto.cpp
  core/register.cpp
  core/room.cpp
  core/save.cpp
  core/save_notice.cpp
  core/score.cpp
  core/wiring.cpp
  economy/arrow_room.cpp
  economy/buy.cpp
  economy/many.cpp
  economy/menu.cpp
  economy/perk_panel.cpp
  fx/banner.cpp
  fx/camera_fit.cpp
  fx/icon3d.cpp
  fx/render_texture.cpp
  fx/sounds.cpp
  fx/tween.cpp
  fx/vibration.cpp
  player/ch.cpp
  player/dummy.cpp
  player/gg.cpp
  player/item.cpp
  player/joy.cpp
  player/key.cpp
  player/ragdoll.cpp
  player/spawn.cpp
  player/tutorial.cpp
  workers/ee.cpp
  workers/stand_watch.cpp
)
target_include_directories(ww_game PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(ww_game PUBLIC ww_scene ww_content ww_prefs ww_input ww_render ww_ui ww_anim
  ww_physics ww_nav ww_services)
