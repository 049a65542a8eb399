/*
 * Runs authored event calls by looking operations up in a table keyed by component type and name.
 * Registration fills the table, problem() checks a call against it without running anything, and
 * invoke() finds the target's component and passes it the argument text.
 */
#include "platform/scene/event.h"

#include <charconv>
#include <map>

#include "platform/scene/log.h"

namespace eng {
namespace {

using Key = std::pair<std::type_index, std::string>;

std::map<Key, Operation, std::less<>>& operations() {
  // Built on first use, so operations can be registered while other files' statics are still being
  // set up.
  static std::map<Key, Operation, std::less<>> ops;
  return ops;
}

template <class N>
bool parse_number(std::string_view text, N* out) {
  // Succeeds without writing, so a caller that uses the value sets it beforehand, as
  // register_operation does.
  if (text.empty()) return true;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  // The whole text must be consumed: "12x" stops at x and is refused.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

const Operation* find_operation(std::type_index component, std::string_view name) {
  const auto it = operations().find(Key{component, std::string(name)});
  return it == operations().end() ? nullptr : &it->second;
}

// Registering the same type and name again replaces the earlier operation.
void add_operation(std::type_index component, std::string name, Operation op) {
  operations().insert_or_assign(Key{component, std::move(name)}, std::move(op));
}

bool parse_arg(ArgKind kind, std::string_view text, bool* b, int* i, float* f) {
  switch (kind) {
    case ArgKind::Bool:
      *b = text == "true";
      return text.empty() || text == "true" || text == "false";
    case ArgKind::Int:
      return parse_number(text, i);
    case ArgKind::Float:
      return parse_number(text, f);
    case ArgKind::None:
    case ArgKind::String:
      return true;
  }
  return true;
}

std::string EventCall::problem() const {
  // Handled before the lookup, since this call belongs to the object and names no component.
  if (call == "set_active" && component.empty()) {
    return arg == "true" || arg == "false" ? "" : "set_active takes \"true\" or \"false\"";
  }
  const ComponentType* type = find_component_type(component);
  if (!type) return "unknown component type '" + component + "'";
  const Operation* op = find_operation(type->type, call);
  if (!op) return "'" + component + "' has no operation '" + call + "'";
  bool b;
  int i;
  float f;
  if (!parse_arg(op->arg, arg, &b, &i, &f)) {
    return "'" + arg + "' is not a valid argument of '" + component + "." + call + "'";
  }
  return "";
}

void EventCall::invoke() const {
  Object* o = target.get();
  if (!o) {
    log_warn("event call '", call, "': its target is gone");
    return;
  }
  if (call == "set_active" && component.empty()) {
    o->set_active(arg == "true");
    return;
  }
  const ComponentType* type = find_component_type(component);
  const Operation* op = type ? find_operation(type->type, call) : nullptr;
  if (!op) {
    log_error("event call '", component, ".", call, "' on '", o->path(), "': ", problem());
    return;
  }
  for (const auto& c : o->components()) {
    // An exact type match makes the operation's static_cast valid; only the first such component
    // runs it.
    if (&c->type() == type) {
      op->run(*c, arg);
      return;
    }
  }
  log_warn("event call '", component, ".", call, "': '", o->path(), "' has no ", component);
}

void Event::invoke() const {
  // A call may change the list (a button rebinding itself), so walk a copy.
  const std::vector<EventCall> now = calls;
  for (const EventCall& c : now) c.invoke();
}

}  // namespace eng
