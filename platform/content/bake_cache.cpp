#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "platform/content/content.h"
#include "platform/scene/log.h"

namespace eng {
namespace {

namespace fs = std::filesystem;

// An entry: this header, then `length` bytes whose hash is `checksum`.
constexpr char kMagic[8] = {'W', 'W', 'B', 'A', 'K', 'E', '\r', '\n'};
constexpr uint32_t kFormat = 1;
struct Header {
  char magic[8];
  uint32_t format;
  uint32_t reserved;
  uint64_t key;
  uint64_t length;
  uint64_t checksum;
};

std::mutex g_mutex;
std::string g_dir;
std::atomic<bool> g_warned{false};

// Entry names become file names: anything but letters, digits, '.', '-' and '_' is '_'.
std::string file_name(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) c = '_';
  }
  return out + ".bake";
}

void warn_once(const std::string& what) {
  // A cache that cannot be written only costs the bake, so one line is enough.
  if (!g_warned.exchange(true)) log_warn("bake cache: ", what, "; bakes are not kept");
}

}  // namespace

void set_bake_cache_dir(std::string dir) {
  std::lock_guard lock(g_mutex);
  g_dir = std::move(dir);
  g_warned = false;
}

std::string bake_cache_dir() {
  std::lock_guard lock(g_mutex);
  return g_dir;
}

std::string default_bake_cache_dir() {
  // A relative XDG_CACHE_HOME is invalid and is ignored, as the XDG base directory rules say.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/') return std::string(cache) + "/wrenchworks";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.cache/wrenchworks";
  return "";
}

uint64_t bake_hash(std::string_view bytes, uint64_t seed) {
  // FNV-1a: enough to tell inputs apart and to catch damage, and fast next to any bake.
  uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::optional<std::string> read_bake(const std::string& name, uint64_t key) {
  const std::string dir = bake_cache_dir();
  if (dir.empty()) return std::nullopt;
  std::ifstream in(fs::path(dir) / file_name(name), std::ios::binary);
  if (!in) return std::nullopt;
  Header h{};
  if (!in.read(reinterpret_cast<char*>(&h), sizeof h)) return std::nullopt;
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.format != kFormat || h.key != key) {
    return std::nullopt;
  }
  std::error_code ec;
  const auto size = fs::file_size(fs::path(dir) / file_name(name), ec);
  if (ec || size != sizeof h + h.length) return std::nullopt;
  std::string bytes(h.length, '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  if (bake_hash(bytes, key) != h.checksum) return std::nullopt;
  return bytes;
}

bool write_bake(const std::string& name, uint64_t key, std::string_view bytes) {
  const std::string dir = bake_cache_dir();
  if (dir.empty()) return false;
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path target = fs::path(dir) / file_name(name);
  // Written whole under a name of this process's own, then renamed over the entry, so a reader
  // (another run too) sees the old entry or the new one, never part of one.
  const fs::path temp = target.string() + ".tmp-" + std::to_string(::getpid());
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.format = kFormat;
  h.key = key;
  h.length = bytes.size();
  h.checksum = bake_hash(bytes, key);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&h), sizeof h);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      warn_once("cannot write in '" + dir + "'");
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    warn_once("cannot write '" + target.string() + "'");
    return false;
  }
  return true;
}

}  // namespace eng
