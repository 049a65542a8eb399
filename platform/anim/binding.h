#pragma once

// What a clip channel drives, shared by the clip reader (to reject bad names at load) and
// the animator (to bind them).

#include <cstdint>
#include <string>

namespace eng {

struct ChannelTarget {
  enum Kind : uint8_t { Invalid, Position, Rotation, Scale, Property };
  Kind kind = Invalid;
  int axis = 0;  // x, y, z of a transform property
};

ChannelTarget parse_channel_property(const std::string& type, const std::string& property);

}  // namespace eng
