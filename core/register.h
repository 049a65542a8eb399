#pragma once

namespace ww {

// Makes the game's components known to content files and their operations to authored events.
void register_game_types();

}  // namespace ww
