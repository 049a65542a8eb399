#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace eng {

// The player's settings and progress: integers, floats and strings by key, kept in one SQLite
// file. Writes land in memory at once, so reads see them immediately; commit() hands them to a
// writer thread of the store's own, which writes them to the file in one transaction while the
// game goes on. A killed process loses at most the commit being written and the writes since,
// and never leaves a damaged file. Every call is made on one thread (the game's).
class Prefs {
 public:
  // Opens the store at path, creating folders and the file as needed; path must not be empty.
  // Never fails: a damaged file is moved aside to "<path>.damaged-<YYYYmmdd-HHMMSS>" (with its
  // side files) and a fresh store takes its place. A file that another store holds open (in this
  // process or another; "<path>.lock" marks it), or that can be read but not written, is read
  // and left untouched: the store keeps its values in memory only. A file that cannot be read
  // either leaves the store empty and in memory only. A lock held by a reader for a moment is
  // waited out. Each case logs one line.
  static std::unique_ptr<Prefs> open(const std::string& path);
  static std::unique_ptr<Prefs> in_memory();

  // Waits for the commit being written and stops the writer; drops uncommitted writes: the game
  // loop flushes on quit.
  ~Prefs();
  Prefs(const Prefs&) = delete;
  Prefs& operator=(const Prefs&) = delete;

  // A key holds one kind of value. An absent key, or one holding another kind, reads the
  // default of the kind asked for: 0, 0.0f or "". A key of another kind is logged, once until
  // it is written.
  int get_int(std::string_view key) const;
  float get_float(std::string_view key) const;
  std::string get_string(std::string_view key) const;

  // Writing a key that holds another kind replaces its value and kind.
  void set_int(std::string_view key, int value);
  void set_float(std::string_view key, float value);
  void set_string(std::string_view key, std::string_view value);

  bool has_key(std::string_view key) const;
  void delete_key(std::string_view key);
  void delete_all();

  // Hands the changes since the last commit to the writer, which writes them in one
  // transaction; with none it does no I/O. It returns at once, unless the previous commit is
  // still being written: then it waits for that one first, so a kill never loses more than one
  // commit. A failed write is logged once, by the next commit or flush, and its changes stay
  // pending for the next commit. In a store that is in memory only it just settles the changes.
  void commit();
  // Commits and waits until the file holds everything committed (or the write failed and was
  // logged): for quitting and for going to the background.
  void flush();

  const std::string& path() const { return path_; }  // "" for in_memory()
  bool on_disk() const { return db_ != nullptr; }
  // Why a store opened on a file is not saving to it, in words for the player that follow
  // "Progress will not be saved: " ("" while it saves, and always for in_memory()): it could
  // not take the file, or its last write failed (as the last commit or flush found).
  std::string not_saving() const;

 private:
  struct Db;
  struct Writer;
  using Value = std::variant<int, float, std::string>;
  struct Hash {  // lets a lookup by string_view go without making a string
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  using Values = std::unordered_map<std::string, Value, Hash, std::equal_to<>>;
  using Keys = std::unordered_set<std::string, Hash, std::equal_to<>>;
  // What a commit writes: each changed key's value, or none for a deleted key, after every row
  // is deleted when `wipe` is set.
  struct Batch {
    bool wipe = false;
    std::unordered_map<std::string, std::optional<Value>, Hash, std::equal_to<>> changes;
    bool empty() const { return !wipe && changes.empty(); }
  };

  Prefs();
  template <class T>
  T get(std::string_view key) const;
  void put(std::string_view key, Value value);
  // Waits until nothing is being written, then takes in how the last write went.
  void wait_for_writer();
  // With the writer's lock held and nothing being written: logs a new failure once.
  void settle();

  std::string path_;
  std::unique_ptr<Db> db_;
  std::unique_ptr<Writer> writer_;  // writes to db_; set exactly when db_ is
  int lock_fd_ = -1;                // holds "<path>.lock" while the file is ours
  std::string not_open_;            // why the file could not be taken, for not_saving()
  Values values_;
  Keys dirty_;              // keys written or deleted since the last commit
  mutable Keys misread_;    // keys read as another kind, logged once until written
  bool wipe_ = false;       // delete_all() since the last commit
  bool reported_ = false;   // a failure to save has been logged and still holds
  bool unsettled_ = false;  // a commit was handed over whose outcome has not been taken in
};

// $XDG_DATA_HOME/wrenchworks/prefs.sqlite, else $HOME/.local/share/wrenchworks/prefs.sqlite.
std::string default_prefs_path();

// The store the game uses: an in-memory one until set_prefs installs another.
Prefs& prefs();
void set_prefs(std::unique_ptr<Prefs> store);  // nullptr goes back to a fresh in-memory store

// Where the store's messages go; the default prints each line to stderr prefixed "prefs: ".
using PrefsLog = void (*)(const std::string&);
void set_prefs_log(PrefsLog log);  // nullptr restores the default

}  // namespace eng
