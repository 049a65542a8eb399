/*
 * Loads assets by type and name through registered loaders and hands the same data to later
 * requests for the same pair. The loader map and the cache are function-local statics, built on
 * first use, so registration during static initialisation finds its map ready. A type needs its
 * loader registered before its first load.
 */
#include <map>

#include "platform/content/content.h"

namespace eng {
namespace {

struct LoaderEntry {
  std::string kind;
  AssetLoader load;
};

std::map<std::type_index, LoaderEntry>& loaders() {
  static std::map<std::type_index, LoaderEntry> m;
  return m;
}

// Assets are shared: every reference to a name gets the same data.
std::map<std::pair<std::type_index, std::string>, std::shared_ptr<const void>>& cache() {
  static std::map<std::pair<std::type_index, std::string>, std::shared_ptr<const void>> m;
  return m;
}

}  // namespace

void register_asset_loader(std::type_index type, const char* kind, AssetLoader loader) {
  loaders().insert_or_assign(type, LoaderEntry{kind, std::move(loader)});
}

std::shared_ptr<const void> load_asset_data(std::type_index type, const std::string& name,
                                            std::string& error) {
  const auto key = std::make_pair(type, name);
  if (const auto it = cache().find(key); it != cache().end()) return it->second;
  const auto l = loaders().find(type);
  if (l == loaders().end()) {
    error = "no loader for this kind of asset";
    return nullptr;
  }
  error.clear();
  auto data = l->second.load(name, error);
  // A failure is not cached, so the next request runs the loader again.
  if (!data) {
    if (error.empty()) error = "cannot load " + l->second.kind + " '" + name + "'";
    return nullptr;
  }
  cache().emplace(key, data);
  return data;
}

}  // namespace eng
