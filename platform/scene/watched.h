#pragma once

// A component field whose writes are counted per group of fields. Something that keeps what it
// worked out from many such fields (the physics world's shapes and bodies) looks at them again
// only after the group's count moved, instead of comparing every field every step. Reads give
// the value as it is; a visit through Fields counts as a write, since the visitor may write.

#include <cstdint>
#include <utility>

#include "platform/scene/fields.h"

namespace eng {

template <class Group>
struct FieldEdits {
  static uint64_t count() { return count_; }
  static void note() { ++count_; }

 private:
  static inline uint64_t count_ = 0;
};

template <class T, class Group>
class Watched {
 public:
  Watched() = default;
  Watched(T v) : value_(std::move(v)) {}  // NOLINT(google-explicit-constructor): reads as a T
  // A copy belongs to a new component: nothing kept was worked out from it yet.
  Watched(const Watched&) = default;
  Watched& operator=(const Watched& o) { return *this = o.value_; }
  Watched& operator=(T v) {
    value_ = std::move(v);
    FieldEdits<Group>::note();
    return *this;
  }

  operator const T&() const { return value_; }  // NOLINT(google-explicit-constructor)
  const T& get() const { return value_; }
  const T* operator->() const { return &value_; }
  // Arithmetic reads as on the value, for the types whose operators are members.
  template <class U>
  auto operator+(const U& u) const -> decltype(std::declval<const T&>() + u) {
    return value_ + u;
  }
  template <class U>
  auto operator-(const U& u) const -> decltype(std::declval<const T&>() - u) {
    return value_ - u;
  }
  template <class U>
  auto operator*(const U& u) const -> decltype(std::declval<const T&>() * u) {
    return value_ * u;
  }
  template <class U>
  auto operator/(const U& u) const -> decltype(std::declval<const T&>() / u) {
    return value_ / u;
  }

  // For Fields: the visitor gets the value itself.
  T& visited() {
    FieldEdits<Group>::note();
    return value_;
  }

 private:
  T value_{};
};

template <class T, class Group>
FieldValue field_of_special(Watched<T, Group>& v) {
  return field_of(v.visited());
}

}  // namespace eng
