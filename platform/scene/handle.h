#pragma once

#include <cstdint>
#include <type_traits>

namespace eng {

class Object;
class Component;

// A slot index, the serial the slot had when the target was made, and the scene the target
// lives in. Serials are unique across scenes, so a handle from a destroyed scene never finds a
// new object, even when a later scene takes the dead one's place. Index 0 is null.
struct Handle {
  uint32_t index = 0;
  uint32_t serial = 0;
  uint32_t scene = 0;
  friend bool operator==(Handle, Handle) = default;
};

Object* resolve_object(Handle h);
Component* resolve_component(Handle h);
Handle handle_of(const Object* o);
Handle handle_of(const Component* c);

// A reference to an object or a component that turns false when its target or its target's
// scene is destroyed. It resolves through its own scene, whichever scene is current.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) : h_(handle_of(target)) {}
  Ref(T& target) : h_(handle_of(&target)) {}
  template <class U>
  requires std::is_base_of_v<T, U> Ref(const Ref<U>& other) : h_(other.handle()) {}

  T* get() const {
    if constexpr (std::is_same_v<T, Object>) {
      return resolve_object(h_);
    } else {
      return static_cast<T*>(resolve_component(h_));
    }
  }
  explicit operator bool() const { return get() != nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  Handle handle() const { return h_; }
  void reset() { h_ = {}; }
  void set_handle(Handle h) { h_ = h; }
  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }

 private:
  Handle h_;
};

}  // namespace eng
