#pragma once

#include "platform/scene/fwd.h"
#include "platform/scene/object.h"

namespace ww {

// Adds a player that plays by itself: every frame it reads the game and answers with the input
// a person would give (a drag on the joystick, clicks on interface controls). It never writes
// game state. It closes the help, win and lose screens, fetches the parts a bay's car wants
// from the shelves, walks them into the car, walks into mini-game cars and swipes the way the
// game's arrow points, picks up the money lying near, buys unlock stations, walks into perk
// stations that offer an affordable upgrade and buys it, and drops a target it makes no
// progress on for a few seconds.
void install_autopilot(eng::Scene& scene);

}  // namespace ww
