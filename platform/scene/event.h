#pragma once

// Authored event bindings: a list of calls that a button click (or any event) makes. Each
// call either runs a named operation of a component on the target object with one argument,
// or switches the target object on or off ("set_active" with "true" or "false").

#include <functional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/scene/fields.h"
#include "platform/scene/object.h"

namespace eng {

struct EventCall {
  Ref<Object> target;
  std::string component;  // registered component type; empty for set_active
  std::string call;       // operation name, or "set_active"
  std::string arg;        // parsed for the operation's argument type

  void fields(Fields& f) { f("target", target)("component", component)("call", call)("arg", arg); }
  // Why this call cannot run as authored, or "" when it can.
  std::string problem() const;
  void invoke() const;
};

struct Event {
  std::vector<EventCall> calls;
  void fields(Fields& f) { f("calls", calls); }
  void invoke() const;
};

enum class ArgKind { None, Bool, Int, Float, String };

struct Operation {
  ArgKind arg;
  std::function<void(Component&, std::string_view arg)> run;
};

const Operation* find_operation(std::type_index component, std::string_view name);
void add_operation(std::type_index component, std::string name, Operation op);
// Whether text reads as an argument of the kind ("" reads as the kind's zero).
bool parse_arg(ArgKind kind, std::string_view text, bool* b, int* i, float* f);

// Makes `T::method(arg)` callable from authored events under `name`.
template <class T, class A>
void register_operation(std::string name, void (T::*method)(A)) {
  using V = std::remove_cvref_t<A>;
  constexpr ArgKind kind = std::is_same_v<V, bool>    ? ArgKind::Bool
                           : std::is_same_v<V, int>   ? ArgKind::Int
                           : std::is_same_v<V, float> ? ArgKind::Float
                                                      : ArgKind::String;
  static_assert(std::is_same_v<V, bool> || std::is_same_v<V, int> || std::is_same_v<V, float> ||
                std::is_same_v<V, std::string>);
  add_operation(typeid(T), std::move(name), {kind, [method](Component& c, std::string_view text) {
                                               bool b = false;
                                               int i = 0;
                                               float f = 0;
                                               parse_arg(kind, text, &b, &i, &f);
                                               T& t = static_cast<T&>(c);
                                               if constexpr (std::is_same_v<V, bool>)
                                                 (t.*method)(b);
                                               else if constexpr (std::is_same_v<V, int>)
                                                 (t.*method)(i);
                                               else if constexpr (std::is_same_v<V, float>)
                                                 (t.*method)(f);
                                               else
                                                 (t.*method)(std::string(text));
                                             }});
}

template <class T>
void register_operation(std::string name, void (T::*method)()) {
  add_operation(typeid(T), std::move(name),
                {ArgKind::None,
                 [method](Component& c, std::string_view) { (static_cast<T&>(c).*method)(); }});
}

}  // namespace eng
