#pragma once

#include <string>

namespace ww {

struct Options;

// Checks, before a run starts, that what it writes at its end can be written: the screenshot
// and dump files (made and removed again when they do not exist yet) and the profile folder
// (made if missing). "" when all can; otherwise the first problem, naming the option.
std::string unwritable_output(const Options& o);

}  // namespace ww
