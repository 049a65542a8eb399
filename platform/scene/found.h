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

template <class T>
class FoundInChildren {
 public:
  // What o.get_components_in_children<T>(include_inactive) gives.
  const std::vector<T*>& under(const Object& o, bool include_inactive = false) {
    forget_if_changed();
    auto [it, fresh] = lists_.try_emplace({&o, include_inactive});
    if (fresh) it->second = o.get_components_in_children<T>(include_inactive);
    return it->second;
  }

 private:
  void forget_if_changed() {
    if (valid_ && at_ == Object::hierarchy_changes()) return;
    lists_.clear();
    at_ = Object::hierarchy_changes();
    valid_ = true;
  }
  std::map<std::pair<const Object*, bool>, std::vector<T*>> lists_;
  uint64_t at_ = 0;
  bool valid_ = false;
};

template <class T>
class FoundInParent {
 public:
  // What o.get_component_in_parent<T>() gives.
  T* of(const Object& o) {
    if (!valid_ || at_ != Object::hierarchy_changes()) {
      found_.clear();
      at_ = Object::hierarchy_changes();
      valid_ = true;
    }
    auto [it, fresh] = found_.try_emplace(&o, nullptr);
    if (fresh) it->second = o.get_component_in_parent<T>();
    return it->second;
  }

 private:
  std::map<const Object*, T*> found_;
  uint64_t at_ = 0;
  bool valid_ = false;
};

}  // namespace eng
