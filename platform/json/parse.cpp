/*
 * Builds a JSON document from the library's parser events instead of letting it build the tree, so
 * that repeated keys and deep nesting can be refused and problems located by line and JSON
 * pointer. Cursor feeds the text and records the furthest character read; Builder uses that mark
 * for line numbers and a stack of open containers for the pointer. parse_json ties them together
 * and hands over the document only when the whole text was accepted.
 */
#include "platform/json/parse.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace eng {

// Escapes the two characters that are special in a JSON pointer: the token a/b~c under an empty
// pointer gives /a~1b~0c.
std::string pointer_child(const std::string& pointer, std::string_view token) {
  std::string out = pointer + "/";
  for (char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

std::string pointer_child(const std::string& pointer, size_t index) {
  return pointer + "/" + std::to_string(index);
}

namespace {

using nlohmann::json;

// Hands the text to the parser and remembers how far it has read, so that the builder knows
// where each event happened without the parser telling it.
struct Cursor {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  // Shared by all copies of a cursor, so progress is seen whichever copy the parser advances.
  const char** reached = nullptr;

  reference operator*() const { return *at; }
  Cursor& operator++() {
    // The mark only moves forward; a copy that lags behind must not pull it back.
    ++at;
    *reached = std::max(*reached, at);
    return *this;
  }
  Cursor operator++(int) {
    Cursor before = *this;
    ++*this;
    return before;
  }
  bool operator==(const Cursor& other) const { return at == other.at; }
};

// Counts the newlines before the offset, so a newline itself belongs to the line it ends. This
// walks the text from the start, which is affordable because it is done only when parsing fails.
int line_at(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// Builds the document from the parser's events with an explicit stack of open containers.
class Builder {
 public:
  Builder(std::string_view text, const char* const& reached, int max_depth, json& root,
          JsonProblem& problem)
      : text_(text), reached_(reached), max_depth_(max_depth), root_(root), problem_(problem) {}

  bool null() { return value(nullptr); }
  bool boolean(bool b) { return value(b); }
  bool number_integer(json::number_integer_t n) { return value(n); }
  bool number_unsigned(json::number_unsigned_t n) { return value(n); }
  bool number_float(json::number_float_t n, const json::string_t&) { return value(n); }
  bool string(json::string_t& s) { return value(std::move(s)); }
  bool binary(json::binary_t& b) { return value(json::binary_t(std::move(b))); }
  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& k) {
    Level& top = levels_.back();
    // Stored before the check, so that the reported pointer names the repeated key.
    top.key = std::move(k);
    if (top.node->contains(top.key)) {
      return fail(here_line(), pointer(), "the key '" + top.key + "' is given twice");
    }
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " and its "parse error at line 3,
    // column 1: ": the line is given, and the column is no help to the author of a big file.
    if (const size_t close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
    if (what.rfind("parse error", 0) == 0) {
      if (const size_t colon = what.find(": "); colon != std::string::npos)
        what.erase(0, colon + 2);
    }
    // The library's position counts characters read, so the last one is at position - 1; zero is
    // kept apart because the subtraction would wrap.
    return fail(line_at(text_, position == 0 ? 0 : position - 1), pointer(), what);
  }

 private:
  struct Level {
    // Points into the tree being built. It stays valid because values are added only to the
    // innermost container, so an array never grows while one of its children is open.
    json* node;
    std::string key;  // in an object, the key of the value being read
  };

  // The mark is one past the last character read, hence the step back.
  int here_line() const {
    const size_t read = static_cast<size_t>(reached_ - text_.data());
    return line_at(text_, read == 0 ? 0 : read - 1);
  }

  // The pointer of the value being read: the open containers' current children.
  std::string pointer() const {
    std::string out;
    for (size_t i = 0; i < levels_.size(); ++i) {
      const json& node = *levels_[i].node;
      if (node.is_object()) {
        out = pointer_child(out, levels_[i].key);
      } else {
        // An outer array already holds the child being read, so its index is size - 1; the
        // innermost array has not stored the next value yet, so it is size. In [5, {"b": [1, 2,
        // the value after 2 is at /1/b/2.
        const bool innermost = i + 1 == levels_.size();
        out = pointer_child(out, innermost ? node.size() : node.size() - 1);
      }
    }
    return out;
  }

  // Stores the value at the current spot and returns its address in the tree, which open needs for
  // the new Level. No open container means the value is the root.
  json* place(json&& v) {
    if (levels_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Level& top = levels_.back();
    if (top.node->is_array()) {
      top.node->push_back(std::move(v));
      return &top.node->back();
    }
    json& slot = (*top.node)[top.key];
    slot = std::move(v);
    return &slot;
  }

  bool value(json&& v) {
    place(std::move(v));
    return true;
  }

  bool open(json::value_t type) {
    // Only containers count: with a limit of 2, [[1]] passes and a third bracket fails.
    if (static_cast<int>(levels_.size()) >= max_depth_) {
      return fail(here_line(), pointer(),
                  "nested more than " + std::to_string(max_depth_) + " levels deep");
    }
    // place runs before the push, while the parent is still on top, so the new container lands
    // inside it.
    levels_.push_back({place(json(type)), {}});
    return true;
  }

  bool close() {
    levels_.pop_back();
    return true;
  }

  // Returning false from an event is what makes the parser stop, so the problem recorded here is
  // the one reported.
  bool fail(int line, std::string ptr, std::string what) {
    problem_ = {line, std::move(ptr), std::move(what)};
    return false;
  }

  std::string_view text_;
  const char* const& reached_;
  const int max_depth_;
  json& root_;
  JsonProblem& problem_;
  std::vector<Level> levels_;
};

}  // namespace

bool parse_json(std::string_view text, json& doc, JsonProblem& problem, int max_depth) {
  const char* reached = text.data();
  const Cursor first{text.data(), &reached};
  const Cursor last{text.data() + text.size(), &reached};
  // Built apart from doc, so a failed parse leaves the caller's document as it was.
  json built;
  Builder builder(text, reached, max_depth, built, problem);
  if (!json::sax_parse(first, last, &builder)) return false;
  doc = std::move(built);
  return true;
}

}  // namespace eng
