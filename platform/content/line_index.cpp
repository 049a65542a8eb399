/*
 * Scans JSON text once and records the line where each value starts, keyed by its JSON pointer, so
 * an error that carries a pointer can be given a line. The constructor runs the whole scan;
 * skip_space, string_token and value share the cursor pos_, while only skip_space advances line_.
 * line_of then just looks pointers up.
 */
#include "platform/content/line_index.h"

#include <algorithm>
#include <cstring>

namespace eng {

LineIndex::LineIndex(std::string_view text) : text_(text) {
  skip_space();
  if (pos_ < text_.size()) value("");
}

// Climbs to the nearest recorded ancestor: if "/scene/0/name" is absent, "/scene/0" is tried, then
// "/scene", then "". With nothing recorded, as for blank text, the result is 1.
int LineIndex::line_of(std::string pointer) const {
  for (;;) {
    if (auto it = lines_.find(pointer); it != lines_.end()) return it->second;
    const size_t slash = pointer.rfind('/');
    if (slash == std::string::npos) return 1;
    pointer.resize(slash);
  }
}

void LineIndex::skip_space() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == '\n') {
      ++line_;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      return;
    }
    ++pos_;
  }
}

// The text is known to be valid JSON (it parsed), so the scan only tracks structure.
std::string LineIndex::string_token() {
  std::string out;
  ++pos_;  // opening quote
  // JSON allows no raw newline in a string, so line_ needs no update here.
  while (pos_ < text_.size() && text_[pos_] != '"') {
    if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) {
      const char e = text_[++pos_];
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    } else {
      out += text_[pos_];
    }
    ++pos_;
  }
  ++pos_;  // closing quote
  return out;
}

void LineIndex::value(const std::string& pointer) {
  lines_.emplace(pointer, line_);
  if (pos_ >= text_.size()) return;
  const char c = text_[pos_];
  if (c == '{' || c == '[') {
    const char close = c == '{' ? '}' : ']';
    ++pos_;
    size_t index = 0;
    for (;;) {
      skip_space();
      if (pos_ >= text_.size()) return;
      if (text_[pos_] == close) {
        ++pos_;
        return;
      }
      if (text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (c == '{') {
        const int key_line = line_;
        const std::string key = string_token();
        skip_space();
        ++pos_;  // ':'
        skip_space();
        const std::string child = pointer_child(pointer, key);
        lines_.emplace(child, key_line);
        value(child);
      } else {
        value(pointer_child(pointer, index++));
      }
    }
  }
  if (c == '"') {
    string_token();
    return;
  }
  while (pos_ < text_.size() && !std::strchr(",]} \t\r\n", text_[pos_])) ++pos_;
}

}  // namespace eng
