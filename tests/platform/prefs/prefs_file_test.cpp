// The store's file: what survives a reopen or a killed process, and what happens to a file
// that is damaged or out of reach.
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/prefs/prefs.h"

namespace eng {
namespace {

namespace fs = std::filesystem;

std::vector<std::string>& lines() {
  static std::vector<std::string> logged;
  return logged;
}

void capture(const std::string& line) { lines().push_back(line); }

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The first column of the first row of sql, run on its own connection, which makes the file if
// it is missing.
std::string query(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string answer = "<no row>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    answer = std::string("<error: ") + sqlite3_errmsg(db) + ">";
  } else if (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    answer = text ? text : "<null>";
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return answer;
}

std::string stamp_at(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return stamp;
}

class PrefsFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "prefs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // A folder that does not exist yet: opening has to make it.
    path_ = dir_ + "/wrenchworks/prefs.sqlite";
    lines().clear();
    set_prefs_log(capture);
  }

  void TearDown() override {
    set_prefs_log(nullptr);
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all);
    }
    fs::remove_all(dir_);
  }

  // Every file moved aside from path_, oldest name first.
  std::vector<std::string> asides() const {
    std::vector<std::string> found;
    const std::string prefix = path_ + ".damaged-";
    for (const auto& entry : fs::directory_iterator(fs::path(path_).parent_path())) {
      const std::string name = entry.path().string();
      const bool side_file = name.ends_with("-wal") || name.ends_with("-shm");
      if (name.starts_with(prefix) && !side_file) {
        found.push_back(name);
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  std::string dir_;
  std::string path_;
};

TEST_F(PrefsFile, ValuesAndTheirKindsSurviveCloseAndReopen) {
  const std::string awkward_key = "it's \"quoted\"; DROP TABLE prefs; --";
  const std::string binary_text("a\0b \xc3\xa9", 6);
  {
    const auto store = Prefs::open(path_);
    ASSERT_TRUE(store->on_disk());
    store->set_int("min", INT_MIN);
    store->set_int("max", INT_MAX);
    store->set_float("tenth", 0.1f);
    store->set_float("infinite", std::numeric_limits<float>::infinity());
    store->set_string("empty", "");
    store->set_string(awkward_key, binary_text);
    store->set_int("int then string", 4);
    store->set_float("float then int", 2.5f);
    store->set_string("string then float", "x");
    store->set_int("deleted", 9);
    store->set_int("written before commit", 1);
    store->set_string("written before commit", "last write wins");
    store->commit();
  }
  {
    const auto store = Prefs::open(path_);
    store->set_string("int then string", "four");
    store->set_int("float then int", -2);
    store->set_float("string then float", -0.5f);
    store->delete_key("deleted");
    store->commit();
  }
  struct Expect {
    std::string key;
    int as_int;
    float as_float;
    std::string as_string;
  };
  const Expect expected[] = {
      {"min", INT_MIN, 0.0f, ""},
      {"max", INT_MAX, 0.0f, ""},
      {"tenth", 0, 0.1f, ""},
      {"infinite", 0, std::numeric_limits<float>::infinity(), ""},
      {"empty", 0, 0.0f, ""},
      {awkward_key, 0, 0.0f, binary_text},
      {"int then string", 0, 0.0f, "four"},
      {"float then int", -2, 0.0f, ""},
      {"string then float", 0, -0.5f, ""},
      {"written before commit", 0, 0.0f, "last write wins"},
  };
  const auto store = Prefs::open(path_);
  EXPECT_TRUE(store->on_disk());
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.key);
    EXPECT_TRUE(store->has_key(e.key));
    EXPECT_EQ(store->get_int(e.key), e.as_int);
    EXPECT_EQ(store->get_float(e.key), e.as_float);
    EXPECT_EQ(store->get_string(e.key), e.as_string);
  }
  EXPECT_FALSE(store->has_key("deleted"));
  EXPECT_EQ(store->get_int("deleted"), 0);
  EXPECT_EQ(query(path_, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query(path_, "SELECT count(*) FROM prefs"), std::to_string(std::size(expected)));
  // Nothing about the file: only the reads of other kinds above are logged.
  for (const std::string& line : lines()) EXPECT_TRUE(line.starts_with("key \"")) << line;
}

TEST_F(PrefsFile, NanIsKeptAsNan) {
  {
    const auto store = Prefs::open(path_);
    store->set_float("nan", std::numeric_limits<float>::quiet_NaN());
    store->commit();
  }
  EXPECT_TRUE(std::isnan(Prefs::open(path_)->get_float("nan")));
}

TEST_F(PrefsFile, DeleteAllThenCommitLeavesOnlyLaterWrites) {
  {
    const auto store = Prefs::open(path_);
    for (const char* key : {"a", "b", "c"}) store->set_int(key, 1);
    store->commit();
  }
  {
    const auto store = Prefs::open(path_);
    store->set_int("written before the wipe", 1);
    store->delete_all();
    store->set_string("b", "after the wipe");
    store->commit();
  }
  const auto store = Prefs::open(path_);
  EXPECT_FALSE(store->has_key("a"));
  EXPECT_FALSE(store->has_key("c"));
  EXPECT_FALSE(store->has_key("written before the wipe"));
  EXPECT_EQ(store->get_string("b"), "after the wipe");
  EXPECT_EQ(query(path_, "SELECT count(*) FROM prefs"), "1");
}

TEST_F(PrefsFile, UncommittedWritesAreNotOnDiskAfterTheStoreIsDestroyed) {
  {
    const auto store = Prefs::open(path_);
    store->set_int("kept", 1);
    store->set_int("to delete", 2);
    store->commit();
    store->set_int("kept", 10);
    store->set_string("new", "never committed");
    store->delete_key("to delete");
  }
  {
    const auto store = Prefs::open(path_);
    EXPECT_EQ(store->get_int("kept"), 1);
    EXPECT_EQ(store->get_int("to delete"), 2);
    EXPECT_FALSE(store->has_key("new"));
    store->delete_all();
  }
  EXPECT_EQ(Prefs::open(path_)->get_int("kept"), 1);
}

TEST_F(PrefsFile, AFailedWriteKeepsItsChangesForTheNextCommitAndLogsOnce) {
  const auto store = Prefs::open(path_);
  store->set_int("before", 1);
  store->flush();

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  store->set_int("during", 2);
  store->delete_key("before");
  // The writer fails on the lock; the flush finds out and logs it, and each later commit hands
  // the changes over again, without a second line.
  store->commit();
  store->flush();
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_NE(lines()[0].find("cannot save to " + path_), std::string::npos) << lines()[0];
  EXPECT_EQ(store->not_saving(), "its file cannot be written");
  store->set_int("while failing", 3);
  store->commit();
  store->flush();
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_EQ(store->not_saving(), "its file cannot be written");
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  store->flush();
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_EQ(store->not_saving(), "");
  const auto reopened = Prefs::open(path_);
  EXPECT_EQ(reopened->get_int("during"), 2);
  EXPECT_EQ(reopened->get_int("while failing"), 3);
  EXPECT_FALSE(reopened->has_key("before"));
}

TEST_F(PrefsFile, AWriteThatFailsAsTheStoreClosesIsLogged) {
  auto store = Prefs::open(path_);
  store->set_int("a", 1);
  store->flush();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  store->set_int("a", 2);
  store->commit();
  // Closing the store waits for the write, and its failure is not lost without a word.
  store.reset();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_NE(lines()[0].find("cannot save to " + path_), std::string::npos) << lines()[0];
  EXPECT_EQ(Prefs::open(path_)->get_int("a"), 1);
}

// A child that plays frames against the store at path, one commit per frame, continuing from
// the frame already stored, and reports each frame on report_fd once its commit returned. With
// die_after set it flushes after that many frames, writes one more frame without committing it
// and kills itself.
pid_t play_frames(const std::string& path, int report_fd, int die_after = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const auto store = Prefs::open(path);
  if (!store->on_disk()) _exit(2);
  for (int played = 0;; ++played) {
    if (played == die_after) store->flush();
    const int frame = store->get_int("frame") + 1;
    store->set_int("frame", frame);
    store->set_string("frame/" + std::to_string(frame), "played");
    store->set_float("progress", frame * 0.5f);
    if (played == die_after) raise(SIGKILL);
    store->commit();
    if (write(report_fd, &frame, sizeof frame) != sizeof frame) _exit(3);
  }
}

// Reads frame numbers from fd until the writer is gone; returns the last one, or 0.
int last_reported(int fd) {
  int frame = 0, last = 0;
  while (read(fd, &frame, sizeof frame) == sizeof frame) last = frame;
  return last;
}

// Every frame up to the stored one is there in full, and nothing after it.
void expect_frames(const std::string& path, int at_least, int at_most) {
  ASSERT_EQ(query(path, "PRAGMA integrity_check"), "ok");
  const auto store = Prefs::open(path);
  ASSERT_TRUE(store->on_disk());
  const int frame = store->get_int("frame");
  EXPECT_GE(frame, at_least);
  EXPECT_LE(frame, at_most);
  EXPECT_EQ(store->get_float("progress"), frame * 0.5f);
  for (int f = 1; f <= frame; ++f) {
    ASSERT_EQ(store->get_string("frame/" + std::to_string(f)), "played") << "frame " << f;
  }
  EXPECT_FALSE(store->has_key("frame/" + std::to_string(frame + 1)));
}

TEST_F(PrefsFile, AProcessKilledAfterAFlushLosesOnlyTheWritesSinceThen) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = play_frames(path_, report[1], 20);
  close(report[1]);
  const int last = last_reported(report[0]);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  EXPECT_EQ(last, 20);
  expect_frames(path_, 20, 20);
  EXPECT_TRUE(lines().empty());
}

TEST_F(PrefsFile, AKillAtAnyMomentLosesAtMostTheCommitBeingWritten) {
  // Killed from outside, the child is most likely inside a commit or its write; each round goes
  // on from the frames the previous one left.
  int reported = 0;
  for (const int frames : {37, 101, 64}) {
    SCOPED_TRACE(frames);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = play_frames(path_, report[1]);
    close(report[1]);
    int frame = 0;
    for (int seen = 0; seen < frames; ++seen) {
      if (read(report[0], &frame, sizeof frame) != sizeof frame) break;
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself, status " << status;
    reported = std::max(frame, last_reported(report[0]));
    close(report[0]);
    ASSERT_GT(reported, 0);
    // A returned commit waited for the one before it to be written; the kill may land while
    // the last reported one is written, or after the next one was written and before its report.
    expect_frames(path_, reported - 1, reported + 1);
  }
  EXPECT_TRUE(lines().empty());
}

void make_other_programs_database(const std::string& path) {
  // Its last writes stay in its log, as after a crash: moving the file without its log would
  // lose them.
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL;"
               "CREATE TABLE scores(name TEXT, points INTEGER);"
               "INSERT INTO scores VALUES('ann', 42);",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// A store big enough for the table and its index to span several pages, with the root page of
// one of them overwritten.
void overwrite_root_page(const std::string& path, const std::string& object) {
  {
    const auto store = Prefs::open(path);
    for (int i = 0; i < 300; ++i) store->set_string(std::to_string(i), std::string(90, 'v'));
    store->commit();
  }
  const int page_size = std::stoi(query(path, "PRAGMA page_size"));
  const int root =
      std::stoi(query(path, "SELECT rootpage FROM sqlite_schema WHERE name = '" + object + "'"));
  std::string bytes = read_bytes(path);
  ASSERT_GE(bytes.size(), static_cast<size_t>(root * page_size));
  bytes.replace(static_cast<size_t>(root - 1) * page_size, page_size,
                std::string(page_size, '\x5a'));
  write_bytes(path, bytes);
}

// A store holding "a" = 1, closed, with one byte of its header changed.
void set_header_byte(const std::string& path, size_t offset, char value) {
  {
    const auto store = Prefs::open(path);
    store->set_int("a", 1);
    store->commit();
  }
  std::string bytes = read_bytes(path);
  bytes[offset] = value;
  write_bytes(path, bytes);
}

TEST_F(PrefsFile, ADamagedFileIsMovedAsideWholeAndAFreshStoreTakesItsPlace) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
    const char* kept_sql = nullptr;  // asked of the copy moved aside: its data is still there
    const char* kept_answer = nullptr;
    const char* said = " is damaged";
  };
  const Case cases[] = {
      {"garbage bytes",
       [](const std::string& path) {
         std::string bytes(9000, '\0');
         for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
         write_bytes(path, bytes);
       }},
      {"a short text file", [](const std::string& path) { write_bytes(path, "volume=3\n"); }},
      {"another program's database", make_other_programs_database,
       "SELECT points FROM scores WHERE name = 'ann'", "42"},
      {"another program's database with a table named like ours",
       [](const std::string& path) {
         query(path, "CREATE TABLE prefs(key TEXT PRIMARY KEY, value)");
         query(path, "PRAGMA user_version = 1");
         query(path, "PRAGMA application_id = 7");
       },
       "PRAGMA application_id", "7"},
      {"a store from a newer version",
       [](const std::string& path) {
         const auto store = Prefs::open(path);
         store->set_int("a", 1);
         store->flush();
         query(path, "PRAGMA user_version = 2");
       },
       "SELECT value FROM prefs WHERE key = 'a'", "1",
       " was written by a newer version of the game (its format is 2, this version reads up to 1)"},
      // SQLite itself reads the first as "unsupported file format" and the second as read-only.
      {"a store with a schema format from the future",
       [](const std::string& path) { set_header_byte(path, 47, 9); }},
      {"a store with a write version from the future",
       [](const std::string& path) { set_header_byte(path, 18, 3); }},
      {"a store with a table page overwritten",
       [](const std::string& path) { overwrite_root_page(path, "prefs"); }},
      // Reading every value never touches the key index: only a full check sees this.
      {"a store with its key index overwritten",
       [](const std::string& path) { overwrite_root_page(path, "sqlite_autoindex_prefs_1"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    path_ = dir_ + "/" + std::to_string(&c - cases) + "/prefs.sqlite";
    fs::create_directories(fs::path(path_).parent_path());
    c.make(path_);
    const std::string bytes = read_bytes(path_);
    const bool had_log = fs::exists(path_ + "-wal");
    const std::string log_bytes = read_bytes(path_ + "-wal");
    lines().clear();

    {
      const auto store = Prefs::open(path_);
      ASSERT_TRUE(store->on_disk());
      EXPECT_FALSE(store->has_key("a"));
      store->set_int("fresh", 5);
      store->commit();
    }

    const std::vector<std::string> moved = asides();
    ASSERT_EQ(moved.size(), 1u);
    const std::string& aside = moved[0];
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NE(lines()[0].find(path_ + c.said), std::string::npos) << lines()[0];
    EXPECT_NE(lines()[0].find("moved it to " + aside), std::string::npos) << lines()[0];
    EXPECT_EQ(read_bytes(aside), bytes);
    EXPECT_EQ(fs::exists(aside + "-wal"), had_log);
    if (had_log) {
      EXPECT_EQ(read_bytes(aside + "-wal"), log_bytes);
    }
    if (c.kept_sql) {
      EXPECT_EQ(query(aside, c.kept_sql), c.kept_answer);
    }

    lines().clear();
    const auto reopened = Prefs::open(path_);
    EXPECT_EQ(reopened->get_int("fresh"), 5);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(query(path_, "SELECT count(*) FROM sqlite_schema WHERE name = 'scores'"), "0");
  }
}

// A damaged store of ours hands what can still be read to the fresh one: with its key index
// overwritten, or cut short after its table's page (a store of a game's size), every row is
// whole. What comes back is what was written, and it is in the fresh file.
TEST_F(PrefsFile, ADamagedStoreOfOursKeepsTheValuesThatCanStillBeRead) {
  struct Case {
    const char* what;
    int values;
    void (*damage)(const std::string& path);
  };
  const Case cases[] = {
      {"its key index overwritten", 300,
       [](const std::string& path) { overwrite_root_page(path, "sqlite_autoindex_prefs_1"); }},
      {"cut short after its table", 30,
       [](const std::string& path) {
         const int page_size = std::stoi(query(path, "PRAGMA page_size"));
         const int table =
             std::stoi(query(path, "SELECT rootpage FROM sqlite_schema WHERE name = 'prefs'"));
         ASSERT_LT(static_cast<size_t>(table * page_size), read_bytes(path).size());
         write_bytes(path, read_bytes(path).substr(0, static_cast<size_t>(table) * page_size));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    path_ = dir_ + "/" + std::to_string(&c - cases) + "/prefs.sqlite";
    fs::create_directories(fs::path(path_).parent_path());
    {
      const auto store = Prefs::open(path_);
      for (int i = 0; i < c.values; ++i) store->set_string(std::to_string(i), std::string(90, 'v'));
      store->commit();
    }
    c.damage(path_);
    lines().clear();
    {
      const auto store = Prefs::open(path_);
      ASSERT_TRUE(store->on_disk());
      for (int i = 0; i < c.values; ++i) {
        EXPECT_EQ(store->get_string(std::to_string(i)), std::string(90, 'v')) << i;
      }
      store->set_int("fresh", 5);
      store->commit();
    }
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NE(lines()[0].find("moved it to "), std::string::npos) << lines()[0];
    EXPECT_NE(
        lines()[0].find("with the " + std::to_string(c.values) + " values it could still read"),
        std::string::npos)
        << lines()[0];
    EXPECT_EQ(query(path_, "SELECT count(*) FROM prefs"), std::to_string(c.values + 1));
  }
}

TEST_F(PrefsFile, MovingAsideNeverOverwritesAnEarlierCopy) {
  fs::create_directories(fs::path(path_).parent_path());
  // Earlier copies under every name this second and the next two could give.
  std::vector<std::string> earlier;
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now; t <= now + 2; ++t) {
    earlier.push_back(path_ + ".damaged-" + stamp_at(t));
    write_bytes(earlier.back(), "earlier copy " + std::to_string(t));
  }
  write_bytes(path_, "damaged now");

  ASSERT_TRUE(Prefs::open(path_)->on_disk());

  for (const std::string& name : earlier) {
    EXPECT_EQ(read_bytes(name).rfind("earlier copy ", 0), 0u) << name;
  }
  ASSERT_EQ(lines().size(), 1u);
  const std::vector<std::string> moved = asides();
  ASSERT_EQ(moved.size(), earlier.size() + 1);
  const auto is_earlier = [&](const std::string& name) {
    return std::find(earlier.begin(), earlier.end(), name) != earlier.end();
  };
  const auto now_moved = std::find_if_not(moved.begin(), moved.end(), is_earlier);
  ASSERT_NE(now_moved, moved.end());
  EXPECT_EQ(read_bytes(*now_moved), "damaged now");
  EXPECT_NE(lines()[0].find("moved it to " + *now_moved), std::string::npos) << lines()[0];
}

TEST_F(PrefsFile, AFolderThatCannotBeMadeGivesAStoreInMemoryOnly) {
  write_bytes(dir_ + "/wrenchworks", "a file where the folder should be");
  const auto store = Prefs::open(path_);
  EXPECT_FALSE(store->on_disk());
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_NE(lines()[0].find("cannot use " + path_), std::string::npos) << lines()[0];
  EXPECT_NE(lines()[0].find("in memory only"), std::string::npos) << lines()[0];

  store->set_int("a", 3);
  store->commit();
  EXPECT_EQ(store->get_int("a"), 3);
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_EQ(read_bytes(dir_ + "/wrenchworks"), "a file where the folder should be");
}

// Permissions do not hold back root, so a test of them runs as nobody.
void drop_root() {
  if (geteuid() != 0) return;
  if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
}

using PrefsFileDeathTest = PrefsFile;

// The store is read and played on; nothing is written to the file or beside it, and one line
// says that nothing will be saved.
TEST_F(PrefsFileDeathTest, AFileOrFolderWithoutWritePermissionIsReadAndLeftUntouched) {
  {
    const auto store = Prefs::open(path_);
    store->set_int("a", 5);
    store->commit();
  }
  const std::string folder = fs::path(path_).parent_path();
  const std::string writable = dir_ + "/writable/prefs.sqlite";
  fs::create_directories(fs::path(writable).parent_path());
  fs::copy_file(path_, writable);
  const std::string empty_folder = dir_ + "/read-only";
  fs::create_directories(empty_folder);
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const auto exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  fs::permissions(path_, read_only);
  fs::permissions(writable, read_only);
  fs::permissions(fs::path(writable).parent_path(), fs::perms::all);
  for (const std::string& f : {folder, empty_folder}) fs::permissions(f, read_only | exec);
  const std::string bytes = read_bytes(path_);

  struct Case {
    std::string path;
    int a;  // the value read
    const char* said;
  };
  const Case cases[] = {
      {path_, 5, "prefs: cannot save to .*prefs.sqlite .*nothing will be saved"},
      {writable, 5, "prefs: cannot save to .*prefs.sqlite .*nothing will be saved"},
      {empty_folder + "/prefs.sqlite", 0, "prefs: cannot use .*prefs.sqlite .*in memory only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EXIT(
        {
          drop_root();
          set_prefs_log(nullptr);
          const auto store = Prefs::open(c.path);
          const bool read = store->get_int("a") == c.a;
          store->set_int("b", 7);
          store->commit();
          store->commit();
          const bool ok =
              read && !store->on_disk() && store->get_int("b") == 7 && !store->not_saving().empty();
          _exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), c.said);
  }
  EXPECT_EQ(read_bytes(path_), bytes);
  EXPECT_EQ(read_bytes(writable), bytes);
  EXPECT_TRUE(asides().empty());
  EXPECT_FALSE(fs::exists(empty_folder + "/prefs.sqlite"));
}

TEST_F(PrefsFile, ALockHeldForAMomentIsWaitedOut) {
  {
    const auto store = Prefs::open(path_);
    store->set_int("a", 5);
    store->commit();
  }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
  });
  const auto store = Prefs::open(path_);
  release.join();
  EXPECT_TRUE(store->on_disk());
  EXPECT_EQ(store->get_int("a"), 5);
  EXPECT_TRUE(lines().empty()) << lines()[0];
}

TEST_F(PrefsFile, ASecondStoreOnTheSameFileReadsItButNeverWritesIt) {
  const auto first = Prefs::open(path_);
  first->set_int("a", 1);
  first->flush();

  const auto second = Prefs::open(path_);
  EXPECT_FALSE(second->on_disk());
  EXPECT_EQ(second->get_int("a"), 1);
  EXPECT_EQ(second->not_saving(), "another running game has it open");
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_NE(lines()[0].find(path_ + " is in use by another running game"), std::string::npos)
      << lines()[0];
  second->set_int("a", 99);
  second->commit();

  // Another process is kept out the same way.
  const pid_t child = fork();
  if (child == 0) {
    const auto third = Prefs::open(path_);
    _exit(!third->on_disk() && third->get_int("a") == 1 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  first->set_int("b", 2);
  first->flush();
  EXPECT_EQ(first->not_saving(), "");
  EXPECT_EQ(query(path_, "SELECT value FROM prefs WHERE key = 'a'"), "1");
  EXPECT_EQ(query(path_, "SELECT value FROM prefs WHERE key = 'b'"), "2");
}

TEST_F(PrefsFile, TheFileIsFreeOnceItsStoreIsGone) {
  Prefs::open(path_)->set_int("a", 1);
  const auto next = Prefs::open(path_);
  EXPECT_TRUE(next->on_disk());
  EXPECT_EQ(next->not_saving(), "");
}

}  // namespace
}  // namespace eng
