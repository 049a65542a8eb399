/*
 * Exercises the on-disk bake cache, its default folder, and the byte writer and reader used for
 * baked data. The fixture points the cache at a temporary folder and collects log lines of level
 * Warn and above; a test then stores an entry with write_bake, may alter its bytes on disk, and
 * asks read_bake for it under the same or another key and number. The cache folder and the log
 * sink are settings outside the fixture, so TearDown resets both after each fixture test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/content/content.h"
#include "platform/scene/log.h"
#include "platform/scene/random.h"
#include "tests/temp_folder.h"

namespace eng {
namespace {

namespace fs = std::filesystem;

struct BakeCacheTest : ::testing::Test {
  ww::testing::TempFolder folder{"ww_bake_cache"};
  std::vector<std::string> warnings;

  void SetUp() override {
    set_bake_cache_dir(folder.file("cache"));
    // The sink captures this fixture, so it must be replaced before the fixture is destroyed;
    // TearDown does that.
    set_log_sink([this](LogLevel l, const std::string& line) {
      if (l >= LogLevel::Warn) warnings.push_back(line);
    });
  }
  void TearDown() override {
    set_bake_cache_dir("");
    set_log_sink({});
  }
  // The slash of the key "font-a/b" becomes an underscore in the file name, so this path fits that
  // one key.
  fs::path entry_file() const { return fs::path(folder.file("cache")) / "font-a_b.bake"; }
  std::string read_entry() const {
    std::ifstream in(entry_file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void write_entry(const std::string& bytes) const {
    std::ofstream(entry_file(), std::ios::binary | std::ios::trunc) << bytes;
  }
};

TEST_F(BakeCacheTest, AnEntryComesBackOnlyForItsKey) {
  std::string payload(5000, '\0');
  // 7 and 256 share no factor, so the 5000 bytes run through all 256 values, zeros and line ends
  // included; storage that treated them as text would alter them.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(write_bake("font-a/b", 41, payload));
  EXPECT_EQ(read_bake("font-a/b", 41), payload);
  EXPECT_FALSE(read_bake("font-a/b", 42)) << "a stale entry";
  EXPECT_FALSE(read_bake("font-a/c", 41)) << "another entry";
  // Replaced whole, with no temporary file left behind.
  ASSERT_TRUE(write_bake("font-a/b", 42, "short"));
  EXPECT_EQ(read_bake("font-a/b", 42), "short");
  EXPECT_FALSE(read_bake("font-a/b", 41));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.file("cache")), {}), 1);
  EXPECT_TRUE(warnings.empty());
}

TEST_F(BakeCacheTest, ADamagedEntryIsNotReadAndIsReplacedByTheNextWrite) {
  const std::string payload(3000, 'x');
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  // Each damage starts from a good entry of 3000 payload bytes. Flips such as the one at size / 2
  // keep the length, so a size check alone would miss them.
  const Case cases[] = {
      {"empty", [](std::string& b) { b.clear(); }},
      {"header cut short", [](std::string& b) { b.resize(20); }},
      {"payload cut short", [](std::string& b) { b.pop_back(); }},
      {"a byte too many", [](std::string& b) { b += 'x'; }},
      {"a payload byte changed", [](std::string& b) { b[b.size() / 2] ^= 1; }},
      {"the checksum changed", [](std::string& b) { b[32] ^= 1; }},
      {"the length changed", [](std::string& b) { b[24] ^= 1; }},
      {"another format", [](std::string& b) { b[8] ^= 1; }},
      {"not an entry", [](std::string& b) { b = "WWBAKE but not really one of ours"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_bake("font-a/b", 7, payload));
    std::string bytes = read_entry();
    c.damage(bytes);
    write_entry(bytes);
    EXPECT_FALSE(read_bake("font-a/b", 7));
    // The damaged file is still in place here, so this write has to replace it rather than take it
    // for a current entry.
    ASSERT_TRUE(write_bake("font-a/b", 7, payload));
    EXPECT_EQ(read_bake("font-a/b", 7), payload);
  }
}

TEST_F(BakeCacheTest, AFolderThatCannotBeWrittenOnlyWarnsOnce) {
  // A file where the folder should be: nothing can be made below it, even by root.
  std::ofstream(folder.file("file")) << "x";
  set_bake_cache_dir(folder.file("file") + "/cache");
  EXPECT_FALSE(write_bake("font-a", 1, "bytes"));
  EXPECT_FALSE(write_bake("nav-b", 2, "bytes"));
  EXPECT_FALSE(read_bake("font-a", 1));
  EXPECT_EQ(warnings.size(), 1u);

  set_bake_cache_dir("");
  EXPECT_FALSE(write_bake("font-a", 1, "bytes")) << "no folder keeps nothing";
  EXPECT_FALSE(read_bake("font-a", 1));
  EXPECT_EQ(warnings.size(), 1u);
}

TEST(BakeCache, DefaultFolderFollowsXdgCacheHomeThenHome) {
  struct Case {
    const char* xdg_cache_home;
    const char* home;
    const char* dir;
  };
  const Case cases[] = {
      {"/cache", "/home/p", "/cache/wrenchworks"},
      {nullptr, "/home/p", "/home/p/.cache/wrenchworks"},
      {"relative", "/home/p", "/home/p/.cache/wrenchworks"},
      {nullptr, nullptr, ""},
  };
  // Copies the value, because the pointer from getenv may stop being valid once setenv changes the
  // variable. nullopt keeps "unset" apart from "set but empty", so the restore at the end is
  // exact.
  auto saved = [](const char* name) -> std::optional<std::string> {
    if (const char* v = std::getenv(name)) return v;
    return std::nullopt;
  };
  const auto xdg = saved("XDG_CACHE_HOME"), home = saved("HOME");
  auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    set("XDG_CACHE_HOME", c.xdg_cache_home);
    set("HOME", c.home);
    EXPECT_EQ(default_bake_cache_dir(), c.dir);
  }
  set("XDG_CACHE_HOME", xdg ? xdg->c_str() : nullptr);
  set("HOME", home ? home->c_str() : nullptr);
}

TEST(BakeReader, ReadsWhatWasWrittenAndStopsAtTheEnd) {
  BakeWriter w;
  w.put(uint32_t{7});
  w.put(2.5f);
  w.put_bytes("abc", 3);
  BakeReader r(w.bytes());
  uint32_t n = 0;
  float f = 0;
  char text[3] = {};
  ASSERT_TRUE(r.get(n) && r.get(f) && r.get_bytes(text, 3));
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(std::string(text, 3), "abc");
  EXPECT_TRUE(r.at_end());
  EXPECT_FALSE(r.get(n));
  EXPECT_FALSE(r.ok());

  // Two of the four bytes of a uint32_t: the read must fail, and at_end must not pass the leftover
  // off as a complete read.
  BakeReader short_one(std::string_view(w.bytes()).substr(0, 2));
  EXPECT_FALSE(short_one.get(n));
  EXPECT_FALSE(short_one.at_end());
}

}  // namespace
}  // namespace eng
