#pragma once

// Field declarations: each component type lists its fields once, in fields(Fields&), and
// that one list serves content loading, copying with reference remap, the state dump and
// any inspector.

#include <memory>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include "platform/math/math.h"
#include "platform/scene/handle.h"

namespace eng {

class Component;

// A reference to a template: a root that the scene never runs, copied with instantiate().
struct Template {
  Ref<Object> root;
  Object* get() const { return root.get(); }
  explicit operator bool() const { return static_cast<bool>(root); }
};

// A shared, read-only asset (mesh, texture, clip, ...) named by its content path.
struct AssetRefBase {
  std::string name;
  std::shared_ptr<const void> data;
};

template <class T>
struct Asset : AssetRefBase {
  const T* get() const { return static_cast<const T*>(data.get()); }
  const T* operator->() const { return get(); }
  explicit operator bool() const { return data != nullptr; }
};

struct FieldValue;
class Fields;

struct ObjectRefField {
  Ref<Object>* ref;
};
struct ComponentRefField {
  Ref<Component>* ref;  // layout-compatible view of any Ref<T>
  bool (*accepts)(const Component*);
  const char* type_name;
};
struct TemplateField {
  Template* ref;
};
struct AssetField {
  AssetRefBase* ref;
  std::type_index type;
};
struct StructField {
  void* value;
  void (*visit)(void*, Fields&);
  const std::type_info* type;
};
struct ListField {
  void* list;
  size_t (*size)(const void*);
  void (*resize)(void*, size_t);
  FieldValue (*at)(void*, size_t);
};

struct FieldValue {
  std::variant<bool*, int*, float*, std::string*, Vec2*, Vec3*, Quat*, Color*, Curve*,
               ObjectRefField, ComponentRefField, TemplateField, AssetField, StructField, ListField>
      v;
};

template <class T>
const char* type_name_of();

template <class T>
FieldValue field_of(T& v);

template <class C>
FieldValue field_of_special(Ref<C>& v);
template <class E>
FieldValue field_of_special(std::vector<E>& v);

// Visits the fields of a component or a record. Field names are string literals.
class Fields {
 public:
  virtual ~Fields() = default;
  virtual void visit(const char* name, FieldValue value) = 0;

  template <class T>
  Fields& operator()(const char* name, T& value) {
    visit(name, field_of(value));
    return *this;
  }
};

template <class T>
concept HasFields = requires(T& t, Fields& f) {
  t.fields(f);
};

template <class T>
FieldValue field_of(T& v) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, float> ||
                std::is_same_v<T, std::string> || std::is_same_v<T, Vec2> ||
                std::is_same_v<T, Vec3> || std::is_same_v<T, Quat> || std::is_same_v<T, Color> ||
                std::is_same_v<T, Curve>) {
    return {&v};
  } else if constexpr (std::is_same_v<T, Ref<Object>>) {
    return {ObjectRefField{&v}};
  } else if constexpr (std::is_same_v<T, Template>) {
    return {TemplateField{&v}};
  } else if constexpr (std::is_base_of_v<AssetRefBase, T>) {
    return {AssetField{&v, typeid(std::remove_cvref_t<decltype(*v.get())>)}};
  } else if constexpr (HasFields<T>) {
    return {StructField{&v, [](void* p, Fields& f) { static_cast<T*>(p)->fields(f); }, &typeid(T)}};
  } else {
    return field_of_special(v);
  }
}

template <class C>
FieldValue field_of_special(Ref<C>& v) {
  static_assert(std::is_base_of_v<Component, C>, "Ref fields point at objects or components");
  static_assert(sizeof(Ref<C>) == sizeof(Ref<Component>));
  return {ComponentRefField{reinterpret_cast<Ref<Component>*>(&v),
                            [](const Component* c) { return dynamic_cast<const C*>(c) != nullptr; },
                            type_name_of<C>()}};
}

template <class E>
FieldValue field_of_special(std::vector<E>& v) {
  using V = std::vector<E>;
  return {ListField{&v, [](const void* p) { return static_cast<const V*>(p)->size(); },
                    [](void* p, size_t n) { static_cast<V*>(p)->resize(n); },
                    [](void* p, size_t i) { return field_of((*static_cast<V*>(p))[i]); }}};
}

// The registered name of a component type, for messages and the dump ("" when unregistered).
const char* registered_name(std::type_index type);

template <class T>
const char* type_name_of() {
  return registered_name(typeid(T));
}

}  // namespace eng
