// Replays the fuzz targets' seeds and every reproduction of a crash they found: each target
// traps on a broken promise, so an input that runs through is one the readers handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/targets.h"

namespace {

namespace fs = std::filesystem;

// The files of the given folders (under the source tree), in name order.
std::vector<fs::path> inputs(std::initializer_list<const char*> folders) {
  std::vector<fs::path> found;
  for (const char* folder : folders) {
    const fs::path dir = fs::path(WW_SOURCE_DIR) / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.is_regular_file() && e.path().filename() != ".gitkeep") found.push_back(e.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

void replay(void (*target)(const uint8_t*, size_t), const std::vector<fs::path>& files,
            size_t at_least) {
  EXPECT_GE(files.size(), at_least);
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    std::ifstream in(f, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
}

TEST(FuzzInputs, Content) {
  replay(ww::fuzz::content,
         inputs({"content/scene", "fuzz/corpus/content", "fuzz/crashes/content"}), 8);
}

TEST(FuzzInputs, Script) {
  replay(ww::fuzz::script, inputs({"fuzz/corpus/script", "fuzz/crashes/script"}), 3);
}

TEST(FuzzInputs, Store) {
  replay(ww::fuzz::store, inputs({"fuzz/corpus/store", "fuzz/crashes/store"}), 3);
}

}  // namespace
