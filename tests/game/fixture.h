/*
 * Builds content as text and loads it into a scene, so that tests need no content directory.
 * workshop_content() sets the level templates between fixed templates and a fixed scene, level()
 * joins four areas, and room_area() writes one of them with its prices. Workshop installs the
 * store, wires the game and loads the text, but runs no frame: a test can still change perks or
 * stored values before the first one reads them. Names in the text serve as references, lookup
 * paths and parts of preference keys, so a renamed object has to be followed through the tests.
 */
#pragma once

// A small workshop for the game's tests: the scene entry, a player, a camera rig, and a HUD
// template with the world manager over level templates of four rooms.

#include <gtest/gtest.h>

#include <string>

#include "core/wiring.h"
#include "platform/anim/anim.h"
#include "platform/content/content.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene.h"
#include "platform/ui/ui.h"

namespace ww::testing {

// One room area: child 0 the room's unlock station, child 1 the room with two bay slots
// (each: child 0 the bay's unlock station, child 1 the bay) and a shelf with two display slots.
inline std::string room_area(int i, bool open, float perk_price, float bay_price) {
  // The index goes into the names and the position alike: area 2 holds "Room 2" and sits at z 60,
  // since areas are 30 apart.
  const std::string n = std::to_string(i);
  const std::string z = std::to_string(i * 30);
  // The raw string is closed and opened again around each inserted value. The two slots show
  // opposite states: Slot A has its bay open and its station off, Slot B has its bay closed behind
  // a station priced 10. _pit_Cena_S names Slot A's bay by its path from the area, for example
  // "Area 1/Room 1/Slot A/Bay", so the path must change along with any of these names. Prices go
  // through std::to_string, which writes 100 as 100.000000, still a valid JSON number.
  return R"({ "name": "Area )" + n + R"(", "position": [0, 0, )" + z + R"(],
      "children": [
        { "name": "Room Station", "components": [ { "type": "Key", "_cena": 50 } ] },
        { "name": "Room )" +
         n + R"(", "active": )" + (open ? "true" : "false") + R"(,
          "components": [ { "type": "Room", "_n_pit_open_room": 2,
            "_perk_S": [ { "_name": "Workers", "_cena": [)" +
         std::to_string(perk_price) + R"(] } ],
            "_pit_Cena_S": ["Area )" +
         n + R"(/Room )" + n + R"(/Slot A/Bay"] } ],
          "children": [
            { "name": "Slot A", "position": [-4, 0, 6], "children": [
                { "name": "Bay Station", "active": false, "components": [ { "type": "Key", "_cena": )" +
         std::to_string(bay_price) + R"( } ] },
                { "name": "Bay", "components": [ { "type": "Pit" } ] } ] },
            { "name": "Slot B", "position": [4, 0, 6], "children": [
                { "name": "Bay Station", "components": [ { "type": "Key", "_cena": 10 } ] },
                { "name": "Bay", "active": false, "components": [ { "type": "Pit" } ] } ] },
            { "name": "Shelf", "position": [0, 0, -6], "components": [ { "type": "Key", "_cena": 5,
                "_pref_Item": "Part" }, { "type": "BoxCollider", "is_trigger": true } ],
              "children": [ { "name": "Display", "children": [
                { "name": "Slot A", "position": [-0.5, 1, 0] }, { "name": "Slot B", "position": [0.5, 1, 0] } ] } ] }
          ] },
        { "name": "Door )" +
         n + R"(", "position": [0, 0, -10], "components": [ { "type": "Door", "_i_room": )" + n +
         R"( } ] }
      ] })";
}

// Rooms 0 and 1 are open, 2 and 3 closed. price2 and price3 are the worker perk prices of the two
// closed rooms, not the cost of opening them: the station of each room asks 50 whatever is passed
// here.
inline std::string level(const std::string& name, float price2, float price3) {
  return R"({ "name": ")" + name + R"(", "components": [ { "type": "LEVEL" } ], "children": [ )" +
         room_area(0, true, 100, 40) + "," + room_area(1, true, 100, 60) + "," +
         room_area(2, false, price2, 999) + "," + room_area(3, false, price3, 999) + " ] }";
}

// Makes the given number of level templates, named Level0, Level1 and so on, and lists the same
// names for the scene entry in the same order. At least one is needed, because the text before the
// levels ends in a comma.
inline std::string workshop_content(int templates = 3) {
  std::string levels;
  std::string names;
  for (int i = 0; i < templates; ++i) {
    // The comma goes before every level but the first, which keeps the list valid for one template
    // as well as for several.
    levels += (i ? "," : "") + level("Level" + std::to_string(i), 999, 999);
    names += std::string(i ? "," : "") + "\"Level" + std::to_string(i) + "\"";
  }
  // This content has no floor, so the player's body has gravity off and stays at the height where
  // a test puts it. The perk panel comes empty and switched off; a test that draws it must first
  // create its children. The screens are read by position as well as by name, so new children
  // belong at the end of their lists.
  return R"({
  "templates": [
    { "name": "Part", "components": [ { "type": "Item", "_id": 2 } ],
      "children": [ { "name": "Body" }, { "name": "Marks", "children": [ { "name": "Glow" } ] } ] },
    { "name": "Other Part", "components": [ { "type": "Item", "_id": 5 } ] },
    { "name": "Ring", "components": [ { "type": "Info" } ],
      "children": [ { "name": "Line", "components": [ { "type": "LineRenderer" } ] }, { "name": "A" },
                    { "name": "B" }, { "name": "Icon", "components": [ { "type": "MeshRenderer", "mesh": "quad" } ] } ] },
    { "name": "Closed Bay", "children": [ { "name": "Sign" } ] },
    { "name": "Closed Room", "children": [ { "name": "Sign" } ] },
    { "name": "HUD",
      "components": [
        { "type": "GAME" },
        { "type": "PROTO", "_c_Fog": ["#ff0000", "#00ff00", "#0000ff"],
          "_pref_Close_Pit": "Closed Bay", "_pref_Close_Room": "Closed Room", "_pref_Info": "Ring",
          "_ui_Perk": "Perk Panel" } ],
      "children": [
        { "name": "Screens", "active": false, "children": [
            { "name": "Game", "children": [
                { "name": "Bar", "children": [
                    { "name": "Back", "components": [ { "type": "Image" } ] },
                    { "name": "Fill", "components": [ { "type": "Image" } ] },
                    { "name": "Current", "children": [ { "name": "N", "components": [ { "type": "Text" } ] } ] },
                    { "name": "Next", "children": [ { "name": "N", "components": [ { "type": "Text" } ] } ] } ] },
                { "name": "Spacer" },
                { "name": "Title", "components": [ { "type": "Text" } ],
                  "children": [ { "name": "Outline", "components": [ { "type": "Text" } ] } ] } ] },
            { "name": "Help" },
            { "name": "Lose" },
            { "name": "Win" } ] },
        { "name": "Perk Panel", "active": false },
        { "name": "Balance", "components": [ { "type": "SCORE" } ],
          "children": [ { "name": "Amount", "components": [ { "type": "Text" } ] } ] }
      ] },
    )" + levels +
         R"(
  ],
  "scene": [
    { "name": "Entry", "components": [ { "type": "ALL", "_pref_GAME": "HUD", "_pref_LEVEL_S": [)" +
         names + R"(] },
                                       { "type": "VibrationController" } ] },
    { "name": "Player", "components": [
        { "type": "Rigidbody", "freeze_rotation_x": true, "freeze_rotation_z": true, "use_gravity": false },
        { "type": "CapsuleCollider", "radius": 0.3, "height": 1.6, "center": [0, 0.8, 0] },
        { "type": "Ch", "_speed": 4 }, { "type": "GG" } ] },
    { "name": "Camera Rig", "children": [ { "name": "Main Camera", "components": [ { "type": "Camera" } ] } ] },
    { "name": "Joystick", "components": [ { "type": "JOY" } ],
      "children": [ { "name": "Hits", "components": [ { "type": "HitTester" } ] } ] },
    { "name": "Buttons", "components": [ { "type": "Canvas" } ],
      "children": [ { "name": "Corner", "position": [650, 1200, 0],
                      "components": [ { "type": "Button", "size": [100, 100] } ] } ] },
    { "name": "Stick", "components": [ { "type": "Canvas" }, { "type": "JOY_Ui" } ],
      "children": [ { "name": "Root", "children": [ { "name": "Holder", "children": [
          { "name": "Unused" },
          { "name": "Widget", "components": [ { "type": "Image", "raycast_target": false } ],
            "children": [ { "name": "Ring" },
                          { "name": "Knob", "components": [ { "type": "Image", "raycast_target": false } ] } ] } ] } ] } ] }
  ]
})";
}

// The workshop loaded into a fresh scene with an in-memory store.
struct Workshop {
  // Owned by the fixture, so each Workshop starts with a scene of its own, whatever happens to the
  // store.
  eng::Scene scene;

  // keep_prefs leaves the current store in place: a second Workshop built with it reads what the
  // first one saved, as after a restart of the game. Otherwise the store is replaced before
  // loading, so no earlier test can supply levels or money.
  explicit Workshop(int templates = 3, bool keep_prefs = false) {
    if (!keep_prefs) eng::set_prefs(eng::Prefs::in_memory());
    wire_game(scene);
    const eng::ContentResult r =
        eng::load_content_files(scene, {{"scene/workshop.json", workshop_content(templates)}});
    // Recorded with EXPECT because a constructor cannot use the ASSERT macros; the loader's own
    // message is the first failure to read.
    EXPECT_TRUE(r.ok) << r.error;
  }
  // A longer dt covers long waits in fewer steps: 300 frames of 0.05 make 15 s, which would take
  // 900 at the default.
  void frames(int n, float dt = 1.0f / 60.0f) {
    for (int i = 0; i < n; ++i) scene.frame(dt);
  }
  eng::Object* find(const std::string& path) const { return scene.find(path); }
};

}  // namespace ww::testing
