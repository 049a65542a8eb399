#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/targets.h"
#include "platform/prefs/prefs.h"

namespace ww::fuzz {

void store(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  // One folder for the process, emptied before every input.
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "ww_fuzz_store_XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    eng::set_prefs_log([](const std::string&) {});
    return fs::path(pattern);
  }();
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
  const std::string path = (dir / "prefs.sqlite").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  {
    const auto first = eng::Prefs::open(path);
    if (!first->on_disk()) std::abort();
    // Reading whatever kinds the file held, then writing over one of them.
    (void)first->get_float("SCORE");
    (void)first->get_string("Workshop A(Clone)");
    first->set_int("_n_Lvl", 7);
    first->flush();
    if (!first->not_saving().empty()) std::abort();
  }
  const auto again = eng::Prefs::open(path);
  if (!again->on_disk() || again->get_int("_n_Lvl") != 7) std::abort();
}

}  // namespace ww::fuzz
