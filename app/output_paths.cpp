/*
 * Tests output paths by really opening files for writing, which also catches what permission bits
 * do not show. The text of a failure is passed up unchanged, and an empty path means the option
 * was not used and passes.
 */
#include "app/output_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/options.h"

namespace ww {
namespace {

namespace fs = std::filesystem;

std::string problem(const char* option, const std::string& path, const std::string& why) {
  return std::string(option) + ": cannot write '" + path + "': " + why;
}

std::string check_file(const char* option, const std::string& path) {
  if (path.empty()) return "";
  std::error_code ec;
  if (fs::is_directory(path, ec)) return problem(option, path, "it is a folder");
  // Has to be asked before the open below, which creates a missing file; only a file made here is
  // removed again.
  const bool existed = fs::exists(path, ec);
  // Appending leaves an existing file as it is.
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return problem(option, path, std::strerror(errno));
  std::fclose(f);
  if (!existed) fs::remove(path, ec);
  return "";
}

std::string check_folder(const char* option, const std::string& dir) {
  if (dir.empty()) return "";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) {
    return problem(option, dir, ec ? ec.message() : std::string("it is not a folder"));
  }
  const std::string probe = (fs::path(dir) / ".write-test").string();
  std::FILE* f = std::fopen(probe.c_str(), "wb");
  if (!f) return problem(option, dir, std::strerror(errno));
  std::fclose(f);
  fs::remove(probe, ec);
  return "";
}

}  // namespace

std::string unwritable_output(const Options& o) {
  // All three checks run while the list is built, so the profile folder is made even when an
  // earlier path fails.
  for (const std::string& p :
       {check_file("--screenshot", o.screenshot), check_file("--dump", o.dump),
        check_folder("--profile", o.profile)}) {
    if (!p.empty()) return p;
  }
  return "";
}

}  // namespace ww
