#pragma once

// Field values to and from JSON.

#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "platform/scene/fields.h"
#include "platform/scene/object.h"

namespace eng {

// A problem at a place in a content file; the loader adds the file and line.
struct ContentError : std::runtime_error {
  std::string pointer;
  ContentError(std::string ptr, const std::string& what)
      : std::runtime_error(what), pointer(std::move(ptr)) {}
};

// What a reader needs from its surroundings to resolve references.
struct RefResolver {
  std::function<Object*(const std::string& path)> object;
  std::function<Object*(const std::string& name)> template_root;
};

// Reads the fields present in `json` (an object) into a component or record; every key must
// name a field, except those in `skip`. Throws ContentError.
void read_fields(const std::function<void(Fields&)>& visit, const nlohmann::json& json,
                 const std::string& pointer, const RefResolver& refs,
                 std::initializer_list<const char*> skip = {});

// Reads one value of a field's type.
void read_value(FieldValue value, const nlohmann::json& json, const std::string& pointer,
                const RefResolver& refs);
template <class T>
void read_value(T& v, const nlohmann::json& json, const std::string& pointer,
                const RefResolver& refs = {}) {
  read_value(field_of(v), json, pointer, refs);
}

nlohmann::json write_fields(const std::function<void(Fields&)>& visit);

}  // namespace eng
