/*
 * Looks up one object of the dump by path and tests one claim about it: that it exists, that one
 * of its own entries has a value, or that a component's field equals a value or keeps within
 * bounds. The message grows as the lookup descends, so a failure names the deepest place reached.
 */
#pragma once

// Facts about a state dump, as the reproductions state them (see README.md here).

#include <nlohmann/json.hpp>

#include <string>

namespace ww::testing {

// Empty when the fact holds for the dump, otherwise what is wrong, naming the fact.
inline std::string check_fact(const nlohmann::json& dump, const nlohmann::json& fact) {
  const std::string path = fact.value("path", "");
  const std::string where = "'" + path + "'";
  const nlohmann::json* object = nullptr;
  // The first object with the path is the one judged; later ones sharing it are not looked at.
  for (const auto& o : dump.at("objects")) {
    if (o.value("path", "") == path) {
      object = &o;
      break;
    }
  }
  // Existence is settled before the null check below, because a missing object is the right
  // outcome when `exists` is false.
  if (fact.contains("exists")) {
    const bool want = fact["exists"].get<bool>();
    if (want == (object != nullptr)) return "";
    return where + (want ? " is not in the dump" : " is still in the dump");
  }
  if (!object) return where + " is not in the dump";

  const nlohmann::json* value = nullptr;
  std::string what = where;
  if (fact.contains("component")) {
    const std::string type = fact["component"].get<std::string>();
    for (const auto& c : object->at("components")) {
      if (c.value("type", "") == type) {
        value = &c;
        break;
      }
    }
    what += " " + type;
    if (!value) return what + ": no such component";
    const std::string field = fact.value("field", "");
    what += "." + field;
    if (!value->at("fields").contains(field)) return what + ": no such field";
    value = &value->at("fields").at(field);
  } else {
    // One entry per fact: the first of these keys found in the fact decides the result, and a
    // position is compared as a whole array, exactly.
    for (const char* key : {"active", "active_self", "position", "rotation", "scale"}) {
      if (fact.contains(key)) {
        what += std::string(" ") + key;
        value = &object->at(key);
        const nlohmann::json& want = fact[key];
        if (*value == want) return "";
        return what + " is " + value->dump() + ", not " + want.dump();
      }
    }
    return where + ": the fact names no component and no entry of the object";
  }

  // Numbers compare by value across JSON types, so a dumped 40.0 equals 40. This comes before the
  // number check so that strings can be compared too.
  if (fact.contains("equals")) {
    if (*value == fact["equals"]) return "";
    return what + " is " + value->dump() + ", not " + fact["equals"].dump();
  }
  if (!value->is_number()) return what + " is " + value->dump() + ", not a number";
  const double v = value->get<double>();
  // Both bounds are inclusive: 30 satisfies `at_least` 30 and `at_most` 30. A fact may give both
  // to state a range.
  if (fact.contains("at_least") && v < fact["at_least"].get<double>()) {
    return what + " is " + value->dump() + ", less than " + fact["at_least"].dump();
  }
  if (fact.contains("at_most") && v > fact["at_most"].get<double>()) {
    return what + " is " + value->dump() + ", more than " + fact["at_most"].dump();
  }
  // Without this, a fact that compares nothing would pass for any number.
  if (!fact.contains("at_least") && !fact.contains("at_most")) {
    return what + ": the fact says neither equals, at_least nor at_most";
  }
  return "";
}

}  // namespace ww::testing
