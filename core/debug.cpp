/*
 * Holds one process-wide switch, off at start, behind a getter and a setter.
 */
#include "core/debug.h"

namespace ww {
namespace {
bool g_debug_keys = false;
}

bool debug_keys_enabled() { return g_debug_keys; }
void set_debug_keys(bool on) { g_debug_keys = on; }

}  // namespace ww
