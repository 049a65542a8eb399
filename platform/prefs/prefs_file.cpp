// The store's SQLite file: opening and checking it, moving a damaged one aside, committing.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>

#include "platform/prefs/prefs.h"
#include "platform/prefs/prefs_log.h"
#include "platform/prefs/prefs_writer.h"

namespace eng {
namespace {

namespace fs = std::filesystem;

// Marks a file as ours, so that another program's database is never taken for a store.
constexpr int kApplicationId = 0x57577066;
constexpr int kSchemaVersion = 1;

// value has no declared type, so each row keeps the storage class it was written with, and
// that is its kind: INTEGER, REAL (a float converts to a double and back exactly) or TEXT.
const std::string kCreateSchema =
    "BEGIN;"
    "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value);"
    "PRAGMA application_id = " +
    std::to_string(kApplicationId) +
    ";"
    "PRAGMA user_version = " +
    std::to_string(kSchemaVersion) +
    ";"
    "COMMIT;";

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStmt {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;
using Stmt = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;

// Opening waits this long for a lock someone else holds for a moment (a backup or a look at the
// file), and tries this many times in all before it gives up on saving.
constexpr int kOpenWaitMs = 500;
constexpr int kOpenAttempts = 4;

// What kept a file from being used. Only a damaged file is moved aside; any other trouble (no
// permission, no space, a folder that cannot be written) leaves the file as it is, and a lock
// (busy) is waited out first.
struct Problem {
  bool damaged;
  std::string what;
  bool busy = false;
  bool newer = false;  // a store of ours, as a later version writes it: moved aside all the same
};

Problem problem_of(sqlite3* db, int rc) {
  const int primary = rc & 0xff;
  return {primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT, sqlite3_errmsg(db),
          primary == SQLITE_BUSY || primary == SQLITE_LOCKED};
}

// While the file is read, a plain error too means that its contents are not what they claim:
// trouble from outside (no permission, no memory, a lock) has codes of its own.
Problem read_problem(sqlite3* db, int rc) {
  Problem problem = problem_of(db, rc);
  problem.damaged = problem.damaged || (rc & 0xff) == SQLITE_ERROR;
  return problem;
}

// SQLite opens a file whose format bytes are damaged read-only, or refuses it as "unsupported
// file format", and neither error tells damage from other trouble; so the header is read first.
std::optional<Problem> header_problem(const std::string& path) {
  std::array<unsigned char, 100> header{};
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(header.data()), header.size());
  // An unreadable file, or one that is no database at all, is left to SQLite to judge.
  if (in.gcount() < 16 || std::memcmp(header.data(), "SQLite format 3", 16) != 0) {
    return std::nullopt;
  }
  if (in.gcount() < static_cast<std::streamsize>(header.size())) {
    return Problem{true, "too short for a database"};
  }
  const auto known_version = [](unsigned char v) { return v == 1 || v == 2; };
  const uint32_t schema_format = uint32_t{header[44]} << 24 | uint32_t{header[45]} << 16 |
                                 uint32_t{header[46]} << 8 | uint32_t{header[47]};
  if (!known_version(header[18]) || !known_version(header[19]) || schema_format > 4) {
    return Problem{true, "unsupported file format"};
  }
  return std::nullopt;
}

// Takes "<path>.lock" for as long as the returned descriptor stays open; -1 with `taken` set
// when another store holds it. The lock goes with its holder, however that ends, so a stale
// lock file means nothing. Without a lock file (a folder that cannot be written) the file is
// not taken, and the store finds out for itself whether it can save.
int take_lock(const std::string& path, bool& taken) {
  taken = false;
  const std::string lock = path + ".lock";
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  taken = errno == EWOULDBLOCK;
  ::close(fd);
  return -1;
}

// A URI naming the file, for the open modes that only URIs can ask for.
std::string file_uri(const std::string& path, const char* query) {
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '?' || c == '#' || c == '%' || static_cast<unsigned char>(c) < 0x20) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri + "?" + query;
}

Stmt prepare(sqlite3* db, const char* sql, int& rc) {
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  return Stmt(stmt);
}

std::string column_string(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return std::string(text ? text : "", sqlite3_column_bytes(stmt, column));
}

// Runs a statement that answers with one row and reads its first column. The statement is
// finished on return: one left in progress would keep a later COMMIT from completing.
template <class T>
std::optional<Problem> ask(sqlite3* db, const char* sql, T& answer,
                           Problem (*problem)(sqlite3*, int) = problem_of) {
  int rc = SQLITE_OK;
  const Stmt stmt = prepare(db, sql, rc);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_ROW) return problem(db, rc);
  if constexpr (std::is_same_v<T, int>) {
    answer = sqlite3_column_int(stmt.get(), 0);
  } else {
    answer = column_string(stmt.get(), 0);
  }
  return std::nullopt;
}

// Steps a statement with no result rows and makes it ready for the next use.
int run(sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int bind_text(sqlite3_stmt* stmt, int index, const std::string& text) {
  return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// The database file and the files SQLite keeps beside it.
constexpr const char* kSuffixes[] = {"", "-wal", "-shm", "-journal"};
using Present = std::array<bool, std::size(kSuffixes)>;

Present present(const std::string& base) {
  Present found{};
  std::error_code ec;
  for (size_t i = 0; i < found.size(); ++i) found[i] = fs::exists(base + kSuffixes[i], ec);
  return found;
}

// Moves a damaged file and the side files it was found with out of the way under one new name:
// nothing of it is lost, and no stale log of it is replayed into the fresh store. Side files
// that only reading it made hold nothing of it and are left to the fresh store. Returns what
// went wrong.
std::optional<std::string> move_aside(const std::string& path, const Present& found,
                                      std::string& aside) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  aside = path + ".damaged-" + stamp;
  for (int n = 2; present(aside) != Present{}; ++n) {
    aside = path + ".damaged-" + stamp + "-" + std::to_string(n);
  }
  std::error_code ec;
  for (size_t i = 0; i < found.size(); ++i) {
    if (!found[i]) continue;
    const std::string from = path + kSuffixes[i];
    fs::rename(from, aside + kSuffixes[i], ec);
    if (ec) return from + ": " + ec.message();
  }
  return std::nullopt;
}

}  // namespace

struct Prefs::Db {
  DbHandle handle;  // first, so that it closes after the statements are finalized
  Stmt upsert;
  Stmt erase;

  // Opens, checks and loads the file, ready for commits. A file that was read but cannot take
  // commits still hands over its values, with `read` set.
  std::optional<Problem> open(const std::string& path, Values& values, bool& read);
  // Loads the file without writing to it or beside it.
  std::optional<Problem> open_read_only(const std::string& path, Values& values);
  std::optional<Problem> write(const Batch& batch);
  // What can still be read of a damaged store of ours: the values of its rows up to the first
  // that cannot be read. Nothing from another program's file or another version's.
  static Values salvage(const std::string& path);

 private:
  std::optional<Problem> read(Values& values, bool& fresh);
  // Reads every row into values; stops at the first that cannot be read and says why.
  static std::optional<Problem> read_rows(sqlite3* db, Values& values);
  std::optional<Problem> make_writable(bool fresh);
};

std::optional<Problem> Prefs::Db::open(const std::string& path, Values& values, bool& read_it) {
  read_it = false;
  if (auto problem = header_problem(path)) return problem;
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  handle.reset(db);  // a failed open still hands back a handle to close
  if (rc != SQLITE_OK) return problem_of(db, rc);
  sqlite3_busy_timeout(db, kOpenWaitMs);
  // Until the file has passed its checks, closing it must not fold its log into it: a damaged
  // file is kept exactly as it was found.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  bool fresh = false;
  Values loaded;
  if (auto problem = read(loaded, fresh)) return problem;
  // A file without write permission opens all the same, read-only.
  std::optional<Problem> problem;
  if (sqlite3_db_readonly(db, "main") == 1) {
    problem = Problem{false, "the file is read-only"};
  } else {
    problem = make_writable(fresh);
  }
  if (problem) {
    read_it = !problem->busy;
    if (read_it) values = std::move(loaded);
    return problem;
  }
  // No busy timeout from here on: a commit that meets a lock fails at once and the frame goes
  // on; the writes stay pending for the next commit.
  sqlite3_busy_timeout(db, 0);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  values = std::move(loaded);
  return std::nullopt;
}

std::optional<Problem> Prefs::Db::open_read_only(const std::string& path, Values& values) {
  if (auto problem = header_problem(path)) return problem;
  std::optional<Problem> problem;
  // A file in a folder that cannot be written can only be read as immutable, as long as no
  // log is left beside it (one that is, is read the normal way).
  for (const char* mode : {"mode=ro", "immutable=1"}) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file_uri(path, mode).c_str(), &db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    handle.reset(db);
    if (rc != SQLITE_OK) {
      problem = problem_of(db, rc);
      continue;
    }
    sqlite3_busy_timeout(db, kOpenWaitMs);
    bool fresh = false;
    Values loaded;
    problem = read(loaded, fresh);
    if (!problem) {
      values = std::move(loaded);
      break;
    }
    if (problem->damaged) break;
  }
  handle.reset();
  return problem;
}

std::optional<Problem> Prefs::Db::read(Values& values, bool& fresh) {
  sqlite3* db = handle.get();
  // The first read of the file: one that is not a database at all fails here.
  std::string verdict;
  if (auto problem = ask(db, "PRAGMA integrity_check(1)", verdict, read_problem)) return problem;
  if (verdict != "ok") return Problem{true, "integrity check failed: " + verdict};

  int application_id = 0, version = 0, objects = 0;
  if (auto problem = ask(db, "PRAGMA application_id", application_id, read_problem)) return problem;
  if (auto problem = ask(db, "PRAGMA user_version", version, read_problem)) return problem;
  if (auto problem = ask(db, "SELECT count(*) FROM sqlite_schema", objects, read_problem))
    return problem;
  if (application_id == 0 && objects == 0) {
    fresh = true;  // a new file, or one left empty before its first commit
    return std::nullopt;
  }
  if (application_id != kApplicationId) {
    return Problem{true, "not a preference store: it holds another program's data"};
  }
  if (version > kSchemaVersion) {
    return Problem{true,
                   "its format is " + std::to_string(version) + ", this version reads up to " +
                       std::to_string(kSchemaVersion),
                   false, true};
  }
  if (version != kSchemaVersion) {
    return Problem{true, "unknown schema version " + std::to_string(version)};
  }

  return read_rows(db, values);
}

std::optional<Problem> Prefs::Db::read_rows(sqlite3* db, Values& values) {
  int rc = SQLITE_OK;
  // A full scan: a damaged key index must not hide rows that are whole.
  const Stmt rows = prepare(db, "SELECT key, value FROM prefs NOT INDEXED", rc);
  if (rc != SQLITE_OK) return Problem{true, sqlite3_errmsg(db)};
  while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
    std::string key = column_string(rows.get(), 0);
    Value value;
    switch (sqlite3_column_type(rows.get(), 1)) {
      case SQLITE_INTEGER:
        value = sqlite3_column_int(rows.get(), 1);
        break;
      case SQLITE_FLOAT:
        value = static_cast<float>(sqlite3_column_double(rows.get(), 1));
        break;
      case SQLITE_NULL:  // SQLite has no NaN: binding one stores NULL
        value = std::numeric_limits<float>::quiet_NaN();
        break;
      case SQLITE_TEXT:
        value = column_string(rows.get(), 1);
        break;
      default:
        return Problem{true, "the value of key \"" + key + "\" is of no known kind"};
    }
    values.emplace(std::move(key), std::move(value));
  }
  if (rc != SQLITE_DONE) return read_problem(db, rc);
  return std::nullopt;
}

Prefs::Values Prefs::Db::salvage(const std::string& path) {
  Values values;
  if (header_problem(path)) return values;
  // Read as it lies: without a log beside it, opening it must not start one.
  std::error_code ec;
  const bool log = fs::exists(path + "-wal", ec);
  for (const char* mode : {log ? "mode=ro" : "immutable=1", "immutable=1"}) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file_uri(path, mode).c_str(), &raw,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    const DbHandle db(raw);
    // Lets the schema load even when it names pages the file has lost; the file stays read-only.
    if (rc == SQLITE_OK)
      sqlite3_exec(raw, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr);
    int application_id = 0, version = 0;
    if (rc != SQLITE_OK || ask(db.get(), "PRAGMA application_id", application_id) ||
        ask(db.get(), "PRAGMA user_version", version)) {
      continue;
    }
    if (application_id != kApplicationId || version != kSchemaVersion) break;
    read_rows(db.get(), values);
    break;
  }
  return values;
}

std::optional<Problem> Prefs::Db::make_writable(bool fresh) {
  sqlite3* db = handle.get();
  // Crash safety: in WAL mode a commit is one append to the log, and a torn append is ignored
  // when the file is next opened, so the file is consistent after a crash at any point.
  // synchronous=FULL syncs the log at every commit, so what was committed survives a power cut
  // too; only frames that changed something commit, so most frames do no I/O.
  std::string mode;
  if (auto problem = ask(db, "PRAGMA journal_mode=WAL", mode)) return problem;
  if (mode != "wal") {
    return Problem{false, "cannot switch the file to WAL journal mode"};
  }
  int rc = sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK && fresh) {
    rc = sqlite3_exec(db, kCreateSchema.c_str(), nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    upsert = prepare(db,
                     "INSERT INTO prefs(key, value) VALUES(?1, ?2) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                     rc);
  }
  if (rc == SQLITE_OK) erase = prepare(db, "DELETE FROM prefs WHERE key = ?1", rc);
  if (rc != SQLITE_OK) return problem_of(db, rc);
  return std::nullopt;
}

std::optional<Problem> Prefs::Db::write(const Batch& batch) {
  sqlite3* db = handle.get();
  int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK && batch.wipe)
    rc = sqlite3_exec(db, "DELETE FROM prefs", nullptr, nullptr, nullptr);
  for (auto change = batch.changes.begin(); rc == SQLITE_OK && change != batch.changes.end();
       ++change) {
    const std::optional<Value>& value = change->second;
    sqlite3_stmt* stmt = value ? upsert.get() : erase.get();
    rc = bind_text(stmt, 1, change->first);
    if (rc == SQLITE_OK && value) {
      if (const int* i = std::get_if<int>(&*value)) {
        rc = sqlite3_bind_int(stmt, 2, *i);
      } else if (const float* f = std::get_if<float>(&*value)) {
        rc = sqlite3_bind_double(stmt, 2, *f);
      } else {
        rc = bind_text(stmt, 2, std::get<std::string>(*value));
      }
    }
    rc = rc == SQLITE_OK ? run(stmt) : rc;
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return std::nullopt;
  const Problem problem = problem_of(db, rc);
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return problem;
}

Prefs::Prefs() = default;

Prefs::~Prefs() {
  wait_for_writer();
  writer_.reset();
  db_.reset();  // the file is let go before its lock
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::unique_ptr<Prefs> Prefs::open(const std::string& path) {
  assert(!path.empty());
  std::unique_ptr<Prefs> store(new Prefs());
  store->path_ = path;
  const std::string in_memory_only = "; the store is in memory only and nothing will be saved";
  const fs::path folder = fs::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) {
    detail::log_prefs("cannot use " + path + " (cannot create folder " + folder.string() + ": " +
                      ec.message() + ")" + in_memory_only);
    store->not_open_ = "its file cannot be used";
    return store;
  }
  // Plays on from what the file holds, keeping every change in memory only.
  const auto read_only = [&](const std::string& why, const std::string& not_saving) {
    Db reader;
    if (!fs::exists(path, ec)) {
      detail::log_prefs(why + "; nothing will be saved");
    } else if (const auto problem = reader.open_read_only(path, store->values_)) {
      detail::log_prefs(why + " and cannot be read (" + problem->what + ")" + in_memory_only);
    } else {
      detail::log_prefs(why + "; playing on from what it holds, but nothing will be saved");
    }
    store->not_open_ = not_saving;
  };
  bool taken = false;
  store->lock_fd_ = take_lock(path, taken);
  if (taken) {
    read_only(path + " is in use by another running game", "another running game has it open");
    return store;
  }
  // Gives the store its file, waiting out a passing lock, or says why not.
  bool read = false;
  const auto attach = [&]() -> std::optional<Problem> {
    std::optional<Problem> problem;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto db = std::make_unique<Db>();
      problem = db->open(path, store->values_, read);
      if (!problem) {
        store->writer_ = std::make_unique<Writer>(
            [file = db.get()](const Batch& batch) -> std::optional<std::string> {
              if (auto failed = file->write(batch)) return failed->what;
              return std::nullopt;
            });
        store->db_ = std::move(db);
      }
      if (!problem || !problem->busy) break;
    }
    return problem;
  };
  const Present found = present(path);
  const std::optional<Problem> problem = attach();
  if (!problem) return store;
  if (!problem->damaged) {
    if (read) {
      detail::log_prefs("cannot save to " + path + " (" + problem->what +
                        "); playing on from what it holds, but nothing will be saved");
      store->not_open_ = "its file cannot be written";
    } else if (found[0]) {
      read_only("cannot save to " + path + " (" + problem->what + ")",
                "its file cannot be written");
    } else {
      detail::log_prefs("cannot use " + path + " (" + problem->what + ")" + in_memory_only);
      store->not_open_ = "its file cannot be used";
    }
    return store;
  }
  const std::string damaged =
      path + (problem->newer ? " was written by a newer version of the game (" : " is damaged (") +
      problem->what + ")";
  std::string aside;
  if (const auto failed = move_aside(path, found, aside)) {
    detail::log_prefs(damaged + " and cannot be moved aside (" + *failed + ")" + in_memory_only);
    store->not_open_ = "its damaged file cannot be moved aside";
    return store;
  }
  // What can still be read goes on in the fresh store.
  const Values kept = Db::salvage(aside);
  const std::string with_kept =
      kept.empty() ? ""
                   : " with the " + std::to_string(kept.size()) + " values it could still read";
  if (const auto again = attach()) {
    detail::log_prefs(damaged + "; moved it to " + aside + " but cannot start a fresh store (" +
                      again->what + ")" + in_memory_only);
    store->values_.clear();
    store->not_open_ = "a fresh file cannot be started";
  } else {
    detail::log_prefs(damaged + "; moved it to " + aside + " and started a fresh store" +
                      with_kept);
  }
  for (const auto& [key, value] : kept) store->put(key, value);
  store->commit();
  return store;
}

std::string Prefs::not_saving() const {
  if (!not_open_.empty()) return not_open_;
  return reported_ ? "its file cannot be written" : "";
}

}  // namespace eng
