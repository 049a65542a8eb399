#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace eng {

// Where each value of a JSON text starts, by JSON pointer, for error messages.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);
  // The line of the value at pointer, or of its nearest ancestor that is known.
  int line_of(std::string pointer) const;
  static int line_at_offset(std::string_view text, size_t offset);

 private:
  void value(const std::string& pointer);
  void skip_space();
  std::string string_token();

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  std::unordered_map<std::string, int> lines_;
};

// Appends one reference token to a JSON pointer, escaped.
std::string pointer_child(const std::string& pointer, std::string_view token);
std::string pointer_child(const std::string& pointer, size_t index);

}  // namespace eng
