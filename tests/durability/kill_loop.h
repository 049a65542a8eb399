#pragma once

// Kills a game that plays by itself on one store with SIGKILL at random moments, over and over,
// and checks the store after each kill: SQLite's integrity check passes, the next start reports
// no damage, and the progress read back is what the game had committed at its last frame, or
// the commit before that one when the kill came while the last was being written, or what it
// was about to commit in the frame it was killed in (the child's journal says which, see
// progress_child.cpp). Nothing older: a kill loses at most the commit being written.

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/prefs/prefs.h"

namespace ww::testing {

struct KillReport {
  int kills = 0;
  int at_last_frame = 0;     // the store held the last completed frame's progress
  int at_next_frame = 0;     // it held the progress of the frame the kill interrupted
  int at_commit_before = 0;  // it held the commit before the last one, still being written
  long frames = 0;           // frames played over all the runs
  std::vector<std::string> faults;
};

namespace detail {

struct Value {
  char kind;  // 'f', 'i' or 's'
  std::string key, text;
};
using Progress = std::vector<Value>;

inline Progress parse_progress(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream in(line);
  for (std::string part; std::getline(in, part, '\t');) f.push_back(part);
  Progress p;
  for (size_t i = 2; i + 2 < f.size(); i += 3) {
    p.push_back({f[i][0], f[i + 1], f[i + 2]});
  }
  return p;
}

// Where the stored value differs from the expected one, or "".
inline std::string differs(const eng::Prefs& store, const Progress& expected) {
  for (const Value& v : expected) {
    std::string got;
    if (v.kind == 'f') {
      got = std::to_string(store.get_float(v.key));
      if (store.get_float(v.key) == std::stof(v.text)) continue;
    } else if (v.kind == 'i') {
      got = std::to_string(store.get_int(v.key));
      if (got == v.text) continue;
    } else {
      got = store.get_string(v.key);
      if (got == v.text) continue;
    }
    return v.key + " is " + got + ", expected " + v.text;
  }
  return "";
}

inline std::string integrity(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return result;
}

}  // namespace detail

// `kills` runs of `child` (STORE SEED) on `dir`/prefs.sqlite, each killed a random 0 to
// `max_ms` milliseconds after its first frame.
inline KillReport kill_runs(const std::string& child, const std::string& dir, int kills,
                            unsigned seed, int max_ms) {
  KillReport report;
  const std::string store = dir + "/prefs.sqlite";
  const std::string log = dir + "/child.log";
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delay(0, max_ms);
  detail::Progress stored;  // what the last kill left in the store: the next run starts from it
  for (int k = 0; k < kills; ++k) {
    const std::string at = "kill " + std::to_string(k + 1) + ": ";
    int out[2];
    if (pipe(out) != 0) {
      report.faults.push_back(at + "no pipe");
      break;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      if (FILE* f = std::fopen(log.c_str(), "w")) dup2(fileno(f), STDERR_FILENO);
      close(out[0]);
      close(out[1]);
      const std::string s = std::to_string(seed + k);
      execl(child.c_str(), child.c_str(), store.c_str(), s.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // Read the journal as it comes, so that the child never waits on a full pipe.
    std::string journal;
    std::chrono::steady_clock::time_point kill_at{};
    bool killed = false;
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (!killed && kill_at != std::chrono::steady_clock::time_point{} && now >= kill_at) {
        kill(pid, SIGKILL);
        killed = true;
      }
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        char buf[65536];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        journal.append(buf, static_cast<size_t>(n));
        if (kill_at == std::chrono::steady_clock::time_point{} &&
            journal.find("\nD\t") != std::string::npos) {
          kill_at = now + std::chrono::milliseconds(delay(rng));
        }
      }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!killed || !WIFSIGNALED(status)) {
      std::ifstream in(log);
      report.faults.push_back(
          at + "the child ended by itself: " + std::string(std::istreambuf_iterator<char>(in), {}));
      break;
    }
    ++report.kills;

    // The states the store may hold: the last complete frame's, the one committed before it,
    // and the interrupted frame's.
    long done = -1;
    detail::Progress before, last = stored, next;
    bool has_before = false, has_next = false;
    std::stringstream lines(journal);
    for (std::string line; std::getline(lines, line);) {
      if (lines.eof()) break;  // the last line was cut by the kill
      const long frame = std::stol(line.substr(2));
      if (line[0] == 'D') {
        done = frame;
        if (has_next) {
          has_before = !last.empty();
          before = std::move(last);
          last = next;
          has_next = false;
        }
      } else {
        next = detail::parse_progress(line);
        has_next = true;
      }
    }
    report.frames += done + 1;
    {
      std::ifstream in(log);
      const std::string text{std::istreambuf_iterator<char>(in), {}};
      if (text.find("prefs: ") != std::string::npos) {
        report.faults.push_back(at + "the start reported the store: " + text);
      }
    }
    if (const std::string check = detail::integrity(store); check != "ok") {
      report.faults.push_back(at + "integrity check: " + check);
      continue;
    }
    std::vector<std::string> messages;
    static std::vector<std::string>* sink = nullptr;
    sink = &messages;
    eng::set_prefs_log([](const std::string& line) { sink->push_back(line); });
    const auto read_back = eng::Prefs::open(store);
    eng::set_prefs_log(nullptr);
    for (const std::string& m : messages) report.faults.push_back(at + "opening: " + m);
    const std::string vs_last = detail::differs(*read_back, last);
    if (vs_last.empty()) {
      ++report.at_last_frame;
      stored = std::move(last);
    } else if (has_next && detail::differs(*read_back, next).empty()) {
      ++report.at_next_frame;
      stored = std::move(next);
    } else if (has_before && detail::differs(*read_back, before).empty()) {
      ++report.at_commit_before;
      stored = std::move(before);
    } else {
      report.faults.push_back(at + "after frame " + std::to_string(done) + " " + vs_last);
    }
  }
  return report;
}

}  // namespace ww::testing
