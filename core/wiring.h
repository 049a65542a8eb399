#pragma once

// What a scene needs before the game's content loads. The app, the tests and the benchmarks
// all start their scenes this way, so that each of them runs the game the player gets.

namespace eng {
class Scene;
}

namespace ww {

// Makes everything a content file may name known: the engine's and the game's component
// types, the fields their clips animate, and the asset loaders. Calling it again is harmless.
void register_game();

// Adds the engine services to the scene in frame order, and the store's commit at the end of
// every frame and on pause.
void install_game_services(eng::Scene& scene);

// Both of the above.
void wire_game(eng::Scene& scene);

}  // namespace ww
