// The store's behaviour in memory, the process-wide store and the default path.
#include "platform/prefs/prefs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace eng {
namespace {

// Each test makes its own in-memory store, so no key carries over from another test. has_key is
// what tells a missing key from one that holds 0 or an empty string, since the getters return the
// same for both.
TEST(Prefs, AbsentKeysReadTheDefaultOfEachKind) {
  const auto store = Prefs::in_memory();
  EXPECT_EQ(store->get_int("absent"), 0);
  EXPECT_EQ(store->get_float("absent"), 0.0f);
  EXPECT_EQ(store->get_string("absent"), "");
  EXPECT_FALSE(store->has_key("absent"));
}

TEST(Prefs, AKeyHoldsTheKindLastWrittenAndReadsDefaultsAsOthers) {
  struct Write {
    const char* what;
    void (*write)(Prefs&);
    int as_int;
    float as_float;
    const char* as_string;
  };
  // One key, rewritten with each kind in turn.
  const Write writes[] = {
      {"int", [](Prefs& p) { p.set_int("k", 7); }, 7, 0.0f, ""},
      {"string over int", [](Prefs& p) { p.set_string("k", "7"); }, 0, 0.0f, "7"},
      {"float over string", [](Prefs& p) { p.set_float("k", 2.5f); }, 0, 2.5f, ""},
      {"int over float", [](Prefs& p) { p.set_int("k", -3); }, -3, 0.0f, ""},
      {"empty string over int", [](Prefs& p) { p.set_string("k", ""); }, 0, 0.0f, ""},
  };
  // One store serves all the rows, so their order matters: each write lands on the value the row
  // before left. After "7" replaces the int 7, get_int gives 0, which shows that the old number is
  // gone and that text is not parsed as a number.
  const auto store = Prefs::in_memory();
  for (const Write& w : writes) {
    SCOPED_TRACE(w.what);
    w.write(*store);
    EXPECT_TRUE(store->has_key("k"));
    EXPECT_EQ(store->get_int("k"), w.as_int);
    EXPECT_EQ(store->get_float("k"), w.as_float);
    EXPECT_EQ(store->get_string("k"), w.as_string);
  }
}

// A value of another kind than the one read (a damaged or hand-edited file) reads the default as
// before, and says so once, naming the key and both kinds; the value itself is kept.
TEST(Prefs, AKeyReadAsAnotherKindIsLoggedOnceUntilWritten) {
  // Static storage lets the lambda below reach the list without a capture. The list then outlives
  // one run of the test, hence the clear.
  static std::vector<std::string> lines;
  lines.clear();
  set_prefs_log([](const std::string& line) { lines.push_back(line); });
  const auto store = Prefs::in_memory();
  store->set_string("SCORE", "lots");
  store->set_float("ratio", 2.5f);
  store->set_int("count", 3);

  EXPECT_EQ(store->get_float("SCORE"), 0.0f);
  EXPECT_EQ(store->get_float("SCORE"), 0.0f);
  EXPECT_EQ(store->get_int("ratio"), 0);
  EXPECT_EQ(store->get_string("count"), "");
  EXPECT_EQ(store->get_int("count"), 3);
  EXPECT_EQ(store->get_float("absent"), 0.0f);
  // Six reads leave three lines: the second read of "SCORE" is silent, and neither a read of the
  // matching kind nor one of an absent key logs. The assert stops the test here if the count is
  // off, as the indexing below needs three entries.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "key \"SCORE\" holds text (\"lots\") where a decimal number is read; it reads as 0 "
            "until written again");
  EXPECT_NE(lines[1].find("\"ratio\" holds a decimal number (2.5) where a whole number"),
            std::string::npos);
  EXPECT_NE(lines[2].find("\"count\" holds a whole number (3) where text is read"),
            std::string::npos);
  EXPECT_EQ(store->get_string("SCORE"), "lots") << "the value stays as it was";

  // Writing re-arms the message for this key, so the text stored next brings a fourth line when it
  // is read as a float.
  store->set_float("SCORE", 12);
  EXPECT_EQ(store->get_float("SCORE"), 12.0f);
  store->set_string("SCORE", "again");
  EXPECT_EQ(store->get_float("SCORE"), 0.0f);
  EXPECT_EQ(lines.size(), 4u) << "written since: a new mix-up is logged again";
  // The log hook outlives this store, so it is removed here to keep later tests from adding to the
  // list.
  set_prefs_log(nullptr);
}

TEST(Prefs, DeleteKeyRemovesOneKeyAndDeleteAllEveryKey) {
  const auto store = Prefs::in_memory();
  store->set_int("a", 1);
  store->set_string("b", "two");
  store->delete_key("a");
  // Deleting an absent key does nothing, and "b" must survive both deletions.
  store->delete_key("never there");
  EXPECT_FALSE(store->has_key("a"));
  EXPECT_EQ(store->get_int("a"), 0);
  EXPECT_EQ(store->get_string("b"), "two");

  store->delete_all();
  EXPECT_FALSE(store->has_key("b"));
  store->set_float("c", 1.5f);
  EXPECT_EQ(store->get_float("c"), 1.5f);
}

TEST(Prefs, TheGameStoreIsInMemoryUntilOneIsInstalled) {
  Prefs& fallback = prefs();
  EXPECT_FALSE(fallback.on_disk());
  EXPECT_EQ(fallback.path(), "");
  fallback.set_int("kept", 1);
  EXPECT_EQ(prefs().get_int("kept"), 1);

  auto installed = Prefs::in_memory();
  // The address is taken before the move, which leaves the local pointer empty.
  Prefs* raw = installed.get();
  set_prefs(std::move(installed));
  EXPECT_EQ(&prefs(), raw);
  EXPECT_FALSE(prefs().has_key("kept"));
  prefs().set_int("installed", 2);

  // Passing null drops the installed store and returns to an in-memory one that starts empty: even
  // "kept", written to the earlier fallback, is gone.
  set_prefs(nullptr);
  EXPECT_FALSE(prefs().has_key("installed"));
  EXPECT_FALSE(prefs().has_key("kept"));
}

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv or unsetenv may invalidate the pointer from getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // An empty optional means the variable was unset, so one that was set but empty is restored as
  // empty and not removed.
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// An unset, empty or relative XDG_DATA_HOME falls back to HOME, and with neither set the path is
// relative to the working directory.
TEST(Prefs, DefaultPathFollowsXdgDataHomeThenHome) {
  struct Case {
    const char* xdg_data_home;
    const char* home;
    const char* path;
  };
  const Case cases[] = {
      {"/data", "/home/p", "/data/wrenchworks/prefs.sqlite"},
      {nullptr, "/home/p", "/home/p/.local/share/wrenchworks/prefs.sqlite"},
      {"", "/home/p", "/home/p/.local/share/wrenchworks/prefs.sqlite"},
      {"relative/data", "/home/p", "/home/p/.local/share/wrenchworks/prefs.sqlite"},
      {nullptr, nullptr, "wrenchworks/prefs.sqlite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Both guards end with each pass, so every row starts from the real environment.
    const ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(default_prefs_path(), c.path);
  }
}

}  // namespace
}  // namespace eng
