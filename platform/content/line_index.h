#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/json/parse.h"

namespace eng {

// Where each value of a JSON text starts, by JSON pointer, for error messages.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);
  // The line of the value at pointer, or of its nearest ancestor that is known.
  int line_of(std::string pointer) const;

 private:
  void value(const std::string& pointer);
  void skip_space();
  std::string string_token();

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  std::unordered_map<std::string, int> lines_;
};

}  // namespace eng
