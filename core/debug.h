#pragma once

namespace ww {

// The developer keys (win, lose, reset, money, ...) act only when the player asked for them.
bool debug_keys_enabled();
void set_debug_keys(bool on);

}  // namespace ww
