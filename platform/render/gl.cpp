/*
 * Looks up the listed pointers in order, stopping at the first null to return its name.
 */
#include "platform/render/gl.h"

namespace eng::gl {

const char* load(void* (*get_proc)(const char*)) {
#define WW_GL_LOAD(type, name)                         \
  name = reinterpret_cast<type>(get_proc("gl" #name)); \
  if (!(name)) return "gl" #name;
  WW_GL_FUNCTIONS(WW_GL_LOAD)
#undef WW_GL_LOAD
  return "";
}

}  // namespace eng::gl
