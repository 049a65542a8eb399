#pragma once

// Lookups through the hierarchy, kept until the hierarchy changes (Object::hierarchy_changes):
// for searches a component repeats every frame over a part of the scene that rarely changes.
// Each answers exactly what the lookup it stands for would answer now.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/scene/object.h"

namespace eng {

// Tells whether the hierarchy changed since it last said so (or was never asked): what was
// kept must then be looked up again.
class HierarchyStamp {
 public:
  bool changed() {
    if (valid_ && at_ == Object::hierarchy_changes()) return false;
    at_ = Object::hierarchy_changes();
    valid_ = true;
    return true;
  }

 private:
  uint64_t at_ = 0;
  bool valid_ = false;
};

template <class T>
class FoundInChildren {
 public:
  // What o.get_components_in_children<T>(include_inactive) gives.
  const std::vector<T*>& under(const Object& o, bool include_inactive = false) {
    if (stamp_.changed()) lists_.clear();
    auto [it, fresh] = lists_.try_emplace({&o, include_inactive});
    if (fresh) it->second = o.get_components_in_children<T>(include_inactive);
    return it->second;
  }

 private:
  std::map<std::pair<const Object*, bool>, std::vector<T*>> lists_;
  HierarchyStamp stamp_;
};

template <class T>
class FoundInParent {
 public:
  // What o.get_component_in_parent<T>() gives.
  T* of(const Object& o) {
    if (stamp_.changed()) found_.clear();
    auto [it, fresh] = found_.try_emplace(&o, nullptr);
    if (fresh) it->second = o.get_component_in_parent<T>();
    return it->second;
  }

 private:
  std::map<const Object*, T*> found_;
  HierarchyStamp stamp_;
};

}  // namespace eng
