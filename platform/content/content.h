#pragma once

// Content: the authored scene and templates, read from JSON files and checked once at load.
//
// Every *.json file under the content folder's scene/ folder (sorted by path) may hold:
//   "templates": [ node, ... ]   named templates (the node's name is the template's name)
//   "scene":     [ node, ... ]   the scene's root objects (in exactly one file)
// A node is an object:
//   { "name": "Bay", "active": true, "position": [x,y,z], "rotation": [x,y,z] (Euler degrees),
//     "scale": [x,y,z] or s, "components": [ { "type": "Pit", "enabled": true, <fields> } ],
//     "children": [ node, ... ] }
// or an instance of another template, optionally renamed, moved and overridden:
//   { "instance": "Car", "name": ..., "active": ..., "position": ..., "rotation": ...,
//     "scale": ..., "components": [ extra ], "children": [ extra ],
//     "overrides": [ { "path": "Body/Wheel", "active": false,
//                      "type": "MeshRenderer", "index": 0, "fields": { ... } } ] }
// Field values follow the field's type: numbers, strings, [x,y(,z)] vectors, rotations as
// Euler [x,y,z] or a quaternion [x,y,z,w], colours as [r,g,b(,a)] or "#RRGGBB(AA)", curves as
// { "keys": [[t, v(, in, out)], ...], "pre_wrap": "clamp"|"loop"|"ping_pong", "post_wrap": ... },
// lists as arrays, records as objects. References: an object or component by its path from
// the template root ("" or "." is the root itself; in the scene the path starts with a root's
// name; a component is the first one on that object of the field's type), a template by name,
// an asset by its name for the asset's loader (a path under the content folder, or a built-in
// name); null for none. Event calls (platform/scene/event.h) are checked against the
// registered operations at load.

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>

#include "platform/scene/fwd.h"
#include "platform/scene/object.h"
#include "platform/scene/service.h"

namespace eng {

struct ContentResult {
  bool ok = true;
  std::string error;  // "<file>:<line>: <json path>: <what>"
};

// Builds every template, then the scene, and installs the reload handler that rebuilds the
// scene from the loaded description. On an error nothing of the content stays in the scene.
ContentResult load_content(Scene& scene, const std::string& dir);
// The same from in-memory files (name -> text), for tests and tools.
ContentResult load_content_files(Scene& scene,
                                 const std::vector<std::pair<std::string, std::string>>& files);
// The folder the last load_content read ("" before any).
const std::string& content_dir();
// The file behind an asset name: a relative path under content_dir() that does not climb out
// of it. "" with a message in `error` otherwise.
std::string content_file(const std::string& name, std::string& error);
// The text of the file behind an asset name; false with a message in `error` (naming the
// file) when the name is not a content path or the file cannot be read.
bool read_content_file(const std::string& name, std::string& path, std::string& text,
                       std::string& error);
// The content folder the build installed (overridden by the WW_CONTENT_DIR environment value).
std::string default_content_dir();

// Asset loaders by type: name -> data, or null with a message in `error`.
using AssetLoader =
    std::function<std::shared_ptr<const void>(const std::string& name, std::string& error)>;
void register_asset_loader(std::type_index type, const char* kind, AssetLoader loader);
template <class T>
void register_asset_loader(
    const char* kind, std::function<std::shared_ptr<const T>(const std::string&, std::string&)> f) {
  register_asset_loader(typeid(T), kind, [f](const std::string& n, std::string& e) {
    return std::static_pointer_cast<const void>(f(n, e));
  });
}
// Loads (or reuses) an asset for code that makes objects by hand.
template <class T>
Asset<T> load_asset(const std::string& name, std::string* error = nullptr);
std::shared_ptr<const void> load_asset_data(std::type_index type, const std::string& name,
                                            std::string& error);

// Results of slow bakes (font atlases, navigation meshes) kept on disk between runs, one file
// per entry name, each stored with the key of what it was baked from. The folder is "" (keep
// nothing) until set.
void set_bake_cache_dir(std::string dir);
std::string bake_cache_dir();
// $XDG_CACHE_HOME/wrenchworks, else $HOME/.cache/wrenchworks ("" without either).
std::string default_bake_cache_dir();
// A 64-bit hash of the bytes, chained through `seed`: keys are hashes of a bake's inputs.
uint64_t bake_hash(std::string_view bytes, uint64_t seed = 0);
// The bytes stored under `name` when the entry was stored for `key` and is whole; nothing for
// a missing, stale, truncated or damaged entry.
std::optional<std::string> read_bake(const std::string& name, uint64_t key);
// Replaces the entry at once (readers see the old one or the new one). False, with a warning
// once, when the folder cannot be written: a bake not kept only costs baking it again.
bool write_bake(const std::string& name, uint64_t key, std::string_view bytes);

// The bytes of a cache entry, written as they lie in memory (entries never leave the machine).
class BakeWriter {
 public:
  template <class T>
  void put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    put_bytes(&v, sizeof v);
  }
  void put_bytes(const void* p, size_t n) { bytes_.append(static_cast<const char*>(p), n); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};
// Reads them back; every read past the end fails, and `ok()` stays false from then on.
class BakeReader {
 public:
  explicit BakeReader(std::string_view bytes) : rest_(bytes) {}
  template <class T>
  bool get(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    return get_bytes(&v, sizeof v);
  }
  bool get_bytes(void* p, size_t n) {
    if (!ok_ || n > rest_.size()) {
      ok_ = false;
      return false;
    }
    std::memcpy(p, rest_.data(), n);
    rest_.remove_prefix(n);
    return true;
  }
  bool ok() const { return ok_; }
  bool at_end() const { return ok_ && rest_.empty(); }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

// The scene state as JSON text: every object's path, own and scene active flags, world pose,
// and every component's fields.
std::string dump_scene(const Scene& scene);

template <class T>
Asset<T> load_asset(const std::string& name, std::string* error) {
  std::string e;
  Asset<T> a;
  a.name = name;
  a.data = load_asset_data(typeid(T), name, e);
  if (error) *error = e;
  return a;
}

}  // namespace eng
