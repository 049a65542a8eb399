/*
 * Loads a small hall from a JSON text held in memory and gives tests direct handles on its room,
 * bays and shelf. The fixture's constructor installs a fresh store, wires the game, loads the
 * text, closes the help screen and runs three frames; only then does it look up its handles. Tests
 * then hire workers, fill wanted lists and set the balance through the helpers, and step the game
 * with frames() or seconds(). The helpers reach the player, the balance and the worker template
 * through the game's static pointers, so they work on the loaded game and not on copies.
 */
#pragma once

// A one-room workshop on a navigation floor for workers and purchase zones: two bays with a
// car body each, the tutorial's three hints at children 1 to 3 of the room, a shelf of part 2 and
// one of part 5, a worker zone, a removal zone and the world manager's worker template. Perk
// levels, prices and wanted parts are set by the tests.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bays/pit.h"
#include "core/game.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "core/wiring.h"
#include "economy/buy.h"
#include "platform/content/content.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "player/ch.h"
#include "player/gg.h"
#include "player/item.h"
#include "player/key.h"
#include "workers/ee.h"

namespace ww::testing {

// Length of each step the fixture runs, in seconds. seconds() divides by it, so a changed step
// still covers the same game time with another number of frames.
inline constexpr float kFrame = 1.0f / 60.0f;

// Returns the whole content as one text. Names are its links: "_pref_Ee" and "instance" pick
// templates by name, and Crew looks up "Bay A", "Bay B" and "Shelf" by theirs, so a rename must be
// made on both sides. Order counts too: a child put in before the hints would shift their child
// numbers. In the hall's own coordinates the cars cover x -6 to -4 and x 4 to 6, both from z 4 to
// 8, as obstacles on a floor whose top lies at y 0.
inline std::string crew_content() {
  return R"({
  "templates": [
    { "name": "Part", "components": [ { "type": "Item", "_id": 2 } ],
      "children": [ { "name": "Body" }, { "name": "Marks", "children": [ { "name": "Glow" } ] } ] },
    { "name": "Other Part", "components": [ { "type": "Item", "_id": 5 } ],
      "children": [ { "name": "Body" }, { "name": "Marks", "children": [ { "name": "Glow" } ] } ] },
    { "name": "Ring", "components": [ { "type": "Info" } ],
      "children": [ { "name": "Line", "components": [ { "type": "LineRenderer" } ] }, { "name": "A" },
                    { "name": "B" }, { "name": "Icon", "components": [ { "type": "MeshRenderer", "mesh": "quad" } ] } ] },
    { "name": "Model", "children": [ { "name": "Head" } ] },
    { "name": "Worker", "components": [
        { "type": "Rigidbody", "use_gravity": false, "freeze_rotation_x": true, "freeze_rotation_z": true },
        { "type": "CapsuleCollider", "radius": 0.3, "height": 1.5, "center": [0, 0.75, 0] },
        { "type": "Ch", "_speed": 1 }, { "type": "NavAgent", "radius": 0.35 }, { "type": "Ee" } ] },
    { "name": "Worker Zone", "components": [ { "type": "Buy", "_ie_Name": "ie_Worker", "_pref_Obj": "Worker" } ],
      "children": [
        { "name": "Pad", "components": [ { "type": "BoxCollider", "is_trigger": true, "size": [1.6, 1, 1.6], "center": [0, 0.5, 0] } ] },
        { "name": "Label", "components": [ { "type": "TextMesh" } ] } ] },
    { "name": "HUD",
      "components": [ { "type": "GAME" },
        { "type": "PROTO", "_pref_Info": "Ring", "_pref_Ee": "Worker", "_ui_Perk": "Perk Panel" } ],
      "children": [
        { "name": "Screens", "active": false, "children": [ { "name": "Game" }, { "name": "Help" }, { "name": "Lose" }, { "name": "Win" } ] },
        { "name": "Perk Panel", "active": false },
        { "name": "Balance", "components": [ { "type": "SCORE" } ] } ] },
    { "name": "Hall", "components": [ { "type": "LEVEL" }, { "type": "NavSurface", "agent_radius": 0.35, "cell_size": 0.2 } ],
      "children": [
        { "name": "Floor", "components": [ { "type": "BoxCollider", "size": [30, 0.2, 30], "center": [0, -0.1, 0] },
                                           { "type": "NavGeometry", "colliders": true } ] },
        { "name": "Area", "children": [
          { "name": "Room Station", "components": [ { "type": "Key", "_cena": 50 } ] },
          { "name": "Room", "components": [ { "type": "Room", "_pref_Ch": "Model",
              "_perk_S": [ { "_name": "Workers", "_cena": [50, 80, 120] }, { "_name": "Speed", "_cena": [10, 20] },
                           { "_name": "Capacity", "_cena": [10, 20] }, { "_name": "Magnet", "_cena": [10, 20] } ] } ],
            "children": [
              { "name": "Bay A", "position": [-5, 0, 6], "components": [ { "type": "Pit" } ],
                "children": [ { "name": "Car", "components": [ { "type": "BoxCollider", "size": [2, 1.4, 4], "center": [0, 0.7, 0] } ] } ] },
              { "name": "Hint 1" }, { "name": "Hint 2" }, { "name": "Hint 3" },
              { "name": "Bay B", "position": [5, 0, 6], "components": [ { "type": "Pit" } ],
                "children": [ { "name": "Car", "components": [ { "type": "BoxCollider", "size": [2, 1.4, 4], "center": [0, 0.7, 0] } ] } ] },
              { "name": "Shelf", "position": [-2, 0, -6], "components": [ { "type": "Key", "_pref_Item": "Part" },
                  { "type": "BoxCollider", "is_trigger": true, "size": [1, 1, 1], "center": [0, 0.5, 0] } ] },
              { "name": "Other Shelf", "position": [2, 0, -6], "components": [ { "type": "Key", "_pref_Item": "Other Part" },
                  { "type": "BoxCollider", "is_trigger": true, "size": [1, 1, 1], "center": [0, 0.5, 0] } ] },
              { "instance": "Worker Zone", "name": "Worker Zone", "position": [-8, 0, -8], "rotation": [0, 180, 0] },
              { "name": "Crates", "position": [8, 0, -8], "components": [ { "type": "Buy", "_ie_Name": "ie_Destroy", "_Cena": 0 } ],
                "children": [
                  { "name": "Pad", "components": [ { "type": "BoxCollider", "is_trigger": true, "size": [1.6, 1, 1.6], "center": [0, 0.5, 0] } ] },
                  { "name": "Label", "components": [ { "type": "TextMesh" } ] } ] }
            ] } ] } ] }
  ],
  "scene": [
    { "name": "Entry", "components": [ { "type": "ALL", "_pref_GAME": "HUD", "_pref_LEVEL_S": ["Hall"] } ] },
    { "name": "Player", "components": [
        { "type": "Rigidbody", "freeze_rotation_x": true, "freeze_rotation_z": true, "use_gravity": false },
        { "type": "CapsuleCollider", "radius": 0.3, "height": 1.6, "center": [0, 0.8, 0] },
        { "type": "Ch", "_speed": 4 }, { "type": "GG" } ] },
    { "name": "Camera Rig", "children": [ { "name": "Main Camera", "components": [ { "type": "Camera" } ] } ] }
  ]
})";
}

// The crew hall loaded with an in-memory store, the help screen closed; the player stands aside
// at (0, 0, -12).
struct Crew {
  // The pointers below lead to components living in this scene, so they are good only while it and
  // their objects exist.
  eng::Scene scene;
  Room* room = nullptr;
  Pit* bay_a = nullptr;
  Pit* bay_b = nullptr;
  Key* shelf = nullptr;

  // The store is replaced before wiring and loading, so levels or money saved by an earlier test
  // cannot reach this one.
  Crew() {
    eng::set_prefs(eng::Prefs::in_memory());
    wire_game(scene);
    const eng::ContentResult r =
        eng::load_content_files(scene, {{"scene/crew.json", crew_content()}});
    // The ASSERT macros return from the function and so cannot be used in a constructor; a load
    // error is recorded here with its text instead.
    EXPECT_TRUE(r.ok) << r.error;
    // Closed before the first frame, so that no frame runs with the help screen open.
    GAME::_->_ui_Help->set_active(false);
    // Room streaming switches the area off and on in the second frame.
    frames(3);
    // Looked up after the frames above, once the room list is filled; at() throws on an empty list
    // where an index would read past its end.
    room = PROTO::_->_room_S.at(0).get();
    bay_a = room->object().find("Bay A")->get_component<Pit>();
    bay_b = room->object().find("Bay B")->get_component<Pit>();
    shelf = room->object().find("Shelf")->get_component<Key>();
    // As authored, the trigger boxes of shelves and zones reach no further than z -8.8, so a
    // capsule of radius 0.3 at z -12 touches none of them.
    park_player({0, 0, -12});
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) scene.frame(kFrame);
  }
  // Rounds to the nearest whole frame: 0.5 s gives 30. Cutting off instead would lose a frame
  // whenever the division lands just below a whole number, such as 29.999998.
  void seconds(float s) { frames(static_cast<int>(std::lround(s / kFrame))); }
  // Clears the movement along with the position; a direction left from earlier would walk the
  // player off the spot in the next frames.
  void park_player(eng::Vec3 at) {
    GG::_->transform().set_position(at);
    GG::_->_Ch->_v_Mov = eng::Vec3::zero();
  }
  // Zeroing first makes v the resulting balance, whatever a test had booked before.
  void set_balance(float v) {
    SCORE::_->_many = 0;
    SCORE::_->fn_Chek(v);
  }
  // A worker hired the way a load re-creates one: a copy of the template under the room.
  Ee& hire(eng::Vec3 at) {
    // Goes past the worker zone: the helper itself takes no money and sets no perk level, so a
    // test that needs either sets it separately.
    eng::Object& o =
        scene.instantiate(*PROTO::_->_pref_Ee.get(), at, eng::Quat::identity(), &room->object());
    return *o.get_component<Ee>();
  }
  // The car on `bay` now wants these parts.
  void want(Pit& bay, std::initializer_list<const char*> parts) {
    // Adds to the bay's list without clearing it: {"Part", "Other Part"} on an empty list leaves
    // items 2 and 5 wanted, and a repeated name asks for the part twice. Each name must be that of
    // a template, since the result of the lookup is used at once.
    for (const char* p : parts) {
      bay._item_S.push_back(
          scene.instantiate(*scene.find_template(p), &bay.object()).get_component<Item>());
    }
  }
};

}  // namespace ww::testing
