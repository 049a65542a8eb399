// The store's values in memory, the process-wide store, its log sink and its default path.
#include "platform/prefs/prefs.h"

#include <cstdio>
#include <cstdlib>

#include "platform/prefs/prefs_log.h"

namespace eng {

std::unique_ptr<Prefs> Prefs::in_memory() { return std::unique_ptr<Prefs>(new Prefs()); }

namespace {

const char* kind_name(size_t index) {
  static const char* const names[] = {"a whole number", "a decimal number", "text"};
  return names[index];
}

std::string shown(const std::variant<int, float, std::string>& v) {
  if (const int* i = std::get_if<int>(&v)) return std::to_string(*i);
  if (const float* f = std::get_if<float>(&v)) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(*f));
    return text;
  }
  std::string t = std::get<std::string>(v);
  if (t.size() > 40) t = t.substr(0, 40) + "...";
  return "\"" + t + "\"";
}

}  // namespace

template <class T>
T Prefs::get(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return T{};
  if (const T* value = std::get_if<T>(&it->second)) return *value;
  // Once per key: the caller asks again every time it reads, and the value stays as it is.
  if (misread_.emplace(key).second) {
    const Value wanted{T{}};
    detail::log_prefs("key \"" + std::string(key) + "\" holds " + kind_name(it->second.index()) +
                      " (" + shown(it->second) + ") where " + kind_name(wanted.index()) +
                      " is read; it reads as " + shown(wanted) + " until written again");
  }
  return T{};
}

void Prefs::put(std::string_view key, Value value) {
  const auto it = values_.find(key);
  if (it == values_.end()) {
    values_.emplace(std::string(key), std::move(value));
  } else {
    it->second = std::move(value);
  }
  dirty_.emplace(key);
  misread_.erase(std::string(key));
}

int Prefs::get_int(std::string_view key) const { return get<int>(key); }
float Prefs::get_float(std::string_view key) const { return get<float>(key); }
std::string Prefs::get_string(std::string_view key) const { return get<std::string>(key); }

void Prefs::set_int(std::string_view key, int value) { put(key, value); }
void Prefs::set_float(std::string_view key, float value) { put(key, value); }
void Prefs::set_string(std::string_view key, std::string_view value) {
  put(key, std::string(value));
}

bool Prefs::has_key(std::string_view key) const { return values_.find(key) != values_.end(); }

void Prefs::delete_key(std::string_view key) {
  // Memory mirrors the file plus the pending writes, so an absent key has nothing to delete.
  const auto it = values_.find(key);
  if (it == values_.end()) return;
  values_.erase(it);
  dirty_.emplace(key);
}

void Prefs::delete_all() {
  values_.clear();
  dirty_.clear();
  wipe_ = true;
}

namespace {

std::unique_ptr<Prefs>& current() {
  static std::unique_ptr<Prefs> store;
  return store;
}

void print_line(const std::string& line) { std::fprintf(stderr, "prefs: %s\n", line.c_str()); }

PrefsLog sink = print_line;

}  // namespace

Prefs& prefs() {
  auto& store = current();
  if (!store) store = Prefs::in_memory();
  return *store;
}

void set_prefs(std::unique_ptr<Prefs> store) { current() = std::move(store); }

void set_prefs_log(PrefsLog log) { sink = log ? log : print_line; }

void detail::log_prefs(const std::string& line) { sink(line); }

std::string default_prefs_path() {
  // A relative XDG_DATA_HOME is invalid and is ignored, as the XDG base directory rules say.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/wrenchworks/prefs.sqlite";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.local/share/wrenchworks/prefs.sqlite";
  // Without a home, next to the working folder rather than nowhere.
  return "wrenchworks/prefs.sqlite";
}

}  // namespace eng
