#pragma once

// Parsing untrusted JSON text: nesting is bounded before any reader can recurse into it, a key
// given twice in one object is an error rather than a silent last-one-wins, and every problem
// (a syntax error, a number outside double range) comes with the line it is on.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace eng {

// Deep enough for any authored file by far, shallow enough that a recursive reader of the
// result stays well inside the stack, sanitizers included.
constexpr int kMaxJsonDepth = 128;

struct JsonProblem {
  int line = 1;
  std::string pointer;  // JSON pointer of the value at fault; "" for the whole text or unknown
  std::string what;     // without the library's "[json.exception...]" prefix
};

// Appends one reference token to a JSON pointer, escaped.
std::string pointer_child(const std::string& pointer, std::string_view token);
std::string pointer_child(const std::string& pointer, size_t index);

// Parses `text` into `doc`; false with the problem filled in otherwise.
bool parse_json(std::string_view text, nlohmann::json& doc, JsonProblem& problem,
                int max_depth = kMaxJsonDepth);

}  // namespace eng
