#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/prefs/prefs.h"

namespace eng {

// Writes the store's batches to its file on a thread of its own, one at a time. The game's
// thread touches `batch` only while nothing is being written, under the lock; a batch whose
// write failed stays for the next commit to add to and hand over again.
struct Prefs::Writer {
  // The file's transaction: why it failed, or nothing.
  using Write = std::function<std::optional<std::string>(const Batch&)>;
  explicit Writer(Write write);
  ~Writer();  // finishes the batch being written, then stops the thread
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  std::mutex mutex;
  std::condition_variable changed;  // `writing` was set or cleared, or `stop` set
  Batch batch;
  bool writing = false;  // `batch` is the writer's until it clears this
  bool stop = false;
  std::optional<std::string> failure;  // why the last write failed

 private:
  void run();
  Write write_;
  std::thread thread_;  // last: it starts once the rest is set
};

}  // namespace eng
