/*
 * Queues analytics events as JSON lines and writes them to a rotating file from one background
 * thread. FileLog::add serialises an event on the caller's thread and puts the line in queue_
 * under m_; attribution events reach it directly, product events once they are flushed. run()
 * takes the whole queue, writes it unlocked, then moves written_ on and signals done_ for drain().
 * The sinks share ownership of the log, so it is destroyed, and its writer joined, only after the
 * last of them has gone.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "platform/scene/log.h"
#include "platform/services/services.h"

namespace eng {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Fills both slots until a real sink is set, so that callers get a working reference and need no
// null check.
class Dropping final : public AttributionSink, public ProductSink {
 public:
  void send(const std::string&, const std::map<std::string, std::string>&) override {}
  void report(const std::string&, const std::map<std::string, AnalyticsValue>&) override {}
  void flush() override {}
};

std::string random_session() {
  std::random_device rd;
  // Two 32-bit draws make the high and low halves. Zero-padded, they print as 16 hex digits, and
  // the 17th byte of text is the terminator.
  const uint64_t v = (uint64_t{rd()} << 32) ^ rd();
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

class FileLog final : public AnalyticsLog {
 public:
  explicit FileLog(AnalyticsOptions o) : o_(std::move(o)), session_(random_session()) {
    // Started in the body, when the members are all initialised, because run() uses the lock, the
    // queue and the flags at once.
    writer_ = std::thread([this] { run(); });
  }

  ~FileLog() override {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    wake_.notify_one();
    // The join must come before fd_ is touched: the descriptor belongs to the writer until run()
    // returns.
    writer_.join();
    if (fd_ >= 0) ::close(fd_);
    if (dropped_ > 0) log_warn("analytics: ", dropped_, " events dropped while the disk lagged");
  }

  const std::string& session() const override { return session_; }
  std::unique_ptr<AttributionSink> attribution_sink() override;
  std::unique_ptr<ProductSink> product_sink() override;
  int64_t dropped() const override {
    std::lock_guard lock(m_);
    return dropped_;
  }

  void add(const char* service, const std::string& name, json params) {
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    json line = {{"time", std::round(now * 1000) / 1000},
                 {"session", session_},
                 {"service", service},
                 {"name", name},
                 {"params", std::move(params)}};
    // Serialised before the lock is taken, so building text holds up neither the writer nor other
    // callers. dump() throws on a string that is not valid UTF-8; nothing has been queued by then.
    std::string text = line.dump() + '\n';
    std::lock_guard lock(m_);
    // Lines the writer has already taken no longer count towards the limit. A dropped line leaves
    // queued_ alone, or drain() would wait for a line that is never written.
    if (queue_.size() >= o_.max_queued) {
      if (dropped_++ == 0) log_warn("analytics: the writer is behind; events are dropped");
      return;
    }
    queue_.push_back(std::move(text));
    ++queued_;
    wake_.notify_one();
  }

  void drain() override {
    std::unique_lock lock(m_);
    // Both counters only grow, so the target fixes which lines to wait for: with 10 queued and 7
    // written the wait is for 10, however many are added meanwhile.
    const uint64_t target = queued_;
    sync_ = true;
    wake_.notify_one();
    done_.wait(lock, [&] { return written_ >= target && !sync_; });
  }

 private:
  void run() {
    std::unique_lock lock(m_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || sync_ || !queue_.empty(); });
      std::vector<std::string> batch = std::move(queue_);
      queue_.clear();
      // Copied while the lock is held. A stop that arrives during the writing leaves this pass's
      // copy false, so the loop goes round again and syncs before it returns.
      const bool sync = sync_ || stop_;
      const bool stop = stop_;
      lock.unlock();
      for (const std::string& line : batch) write_line(line);
      if (sync && fd_ >= 0) ::fdatasync(fd_);
      lock.lock();
      // Counts the lines that write_line() discarded after a failure too, so drain() still returns
      // when the file cannot be written.
      written_ += batch.size();
      if (sync) sync_ = false;
      done_.notify_all();
      if (stop && queue_.empty()) return;
    }
  }

  // Writer thread only.
  void write_line(const std::string& line) {
    if (failed_) return;
    if (fd_ < 0 && !open_file()) return;
    // A line may fill the file exactly: at 1000 of 1024 bytes, 24 more fit and 25 rotate. An empty
    // file takes a line of any length, since rotating would gain nothing.
    if (bytes_ > 0 && bytes_ + static_cast<int64_t>(line.size()) > o_.max_bytes) {
      rotate();
      if (!open_file()) return;
    }
    size_t at = 0;
    while (at < line.size()) {
      const ssize_t n = ::write(fd_, line.data() + at, line.size() - at);
      // A signal can interrupt the write before any byte is taken; a short write instead moves
      // `at` on and the rest follows.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail("cannot be written");
      at += static_cast<size_t>(n);
    }
    bytes_ += static_cast<int64_t>(line.size());
  }

  bool open_file() {
    std::error_code ec;
    const fs::path parent = fs::path(o_.path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    fd_ = ::open(o_.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      fail("cannot be opened");
      return false;
    }
    // A file opened for appending still starts at offset 0, so the seek finds the size an earlier
    // run left, which counts towards max_bytes.
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    bytes_ = end > 0 ? end : 0;
    return true;
  }

  void rotate() {
    ::fdatasync(fd_);
    ::close(fd_);
    fd_ = -1;
    std::error_code ec;
    const auto name = [&](int i) { return i == 0 ? o_.path : o_.path + "." + std::to_string(i); };
    fs::remove(name(o_.keep), ec);
    // Goes from the highest number down, so no rename overwrites a file still to be moved: with
    // keep 4, .3 becomes .4, .2 becomes .3, .1 becomes .2 and the live file .1.
    for (int i = o_.keep - 1; i >= 0; --i) fs::rename(name(i), name(i + 1), ec);
    if (o_.keep <= 0) fs::remove(o_.path, ec);
  }

  void fail(const char* what) {
    // Saved first, as logging may change errno. failed_ is not reset, so the warning comes once
    // and later lines are skipped.
    const int error = errno;
    failed_ = true;
    log_warn("analytics: ", o_.path, " ", what, " (", std::strerror(error),
             "); events are dropped");
  }

  const AnalyticsOptions o_;
  const std::string session_;
  mutable std::mutex m_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::string> queue_;
  uint64_t queued_ = 0;
  uint64_t written_ = 0;
  int64_t dropped_ = 0;
  bool sync_ = false;
  bool stop_ = false;
  // Owned by the writer thread.
  int fd_ = -1;
  int64_t bytes_ = 0;
  bool failed_ = false;
  std::thread writer_;
};

class LogAttribution final : public AttributionSink {
 public:
  explicit LogAttribution(std::shared_ptr<FileLog> log) : log_(std::move(log)) {}
  void send(const std::string& name, const std::map<std::string, std::string>& params) override {
    log_->add("attribution", name, json(params));
  }

 private:
  std::shared_ptr<FileLog> log_;
};

class LogProduct final : public ProductSink {
 public:
  explicit LogProduct(std::shared_ptr<FileLog> log) : log_(std::move(log)) {}
  // What is still pending goes to the log; a failure then must not end the process.
  ~LogProduct() override {
    try {
      flush();
    } catch (const std::exception& e) {
      log_warn("analytics: events lost at exit: ", e.what());
    }
  }
  void report(const std::string& name,
              const std::map<std::string, AnalyticsValue>& values) override {
    json v = json::object();
    for (const auto& [k, value] : values) {
      std::visit([&v, &key = k](const auto& x) { v[key] = x; }, value);
    }
    // add() stamps the time, so a product event carries the moment of its flush, not of this call.
    pending_.emplace_back(name, std::move(v));
  }
  void flush() override {
    for (auto& [name, values] : pending_) {
      log_->add("product", name, std::move(values));
    }
    pending_.clear();
  }

 private:
  std::shared_ptr<FileLog> log_;
  std::vector<std::pair<std::string, json>> pending_;
};

// shared_from_this() needs a log already owned by a shared_ptr, which open() provides.
std::unique_ptr<AttributionSink> FileLog::attribution_sink() {
  return std::make_unique<LogAttribution>(std::static_pointer_cast<FileLog>(shared_from_this()));
}
std::unique_ptr<ProductSink> FileLog::product_sink() {
  return std::make_unique<LogProduct>(std::static_pointer_cast<FileLog>(shared_from_this()));
}

std::unique_ptr<AttributionSink>& attribution_slot() {
  static std::unique_ptr<AttributionSink> s = std::make_unique<Dropping>();
  return s;
}
std::unique_ptr<ProductSink>& product_slot() {
  static std::unique_ptr<ProductSink> s = std::make_unique<Dropping>();
  return s;
}

}  // namespace

std::shared_ptr<AnalyticsLog> AnalyticsLog::open(AnalyticsOptions options) {
  return std::make_shared<FileLog>(std::move(options));
}

AttributionSink& attribution() { return *attribution_slot(); }
ProductSink& product_analytics() { return *product_slot(); }
void set_attribution(std::unique_ptr<AttributionSink> sink) {
  attribution_slot() = sink ? std::move(sink) : std::make_unique<Dropping>();
}
// The old sink is destroyed here, which makes a LogProduct flush; references taken from
// product_analytics() before this call end with it.
void set_product_analytics(std::unique_ptr<ProductSink> sink) {
  product_slot() = sink ? std::move(sink) : std::make_unique<Dropping>();
}

std::string default_analytics_path() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_DATA_HOME is ignored. With HOME as /home/u the base is /home/u/.local/share;
  // with neither variable usable it is the working directory.
  const fs::path base = xdg && *xdg && xdg[0] == '/' ? fs::path(xdg)
                        : home && *home              ? fs::path(home) / ".local/share"
                                                     : fs::path(".");
  return (base / "wrenchworks" / "analytics" / "events.jsonl").string();
}

}  // namespace eng
