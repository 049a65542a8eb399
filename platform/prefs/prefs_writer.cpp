// The store's writer thread, and the commits the game's thread hands it.
#include "platform/prefs/prefs_writer.h"

#include <utility>

#include "platform/prefs/prefs_log.h"

namespace eng {

Prefs::Writer::Writer(Write write) : write_(std::move(write)), thread_([this] { run(); }) {}

Prefs::Writer::~Writer() {
  {
    const std::lock_guard lock(mutex);
    stop = true;
  }
  changed.notify_all();
  thread_.join();
}

void Prefs::Writer::run() {
  std::unique_lock lock(mutex);
  for (;;) {
    changed.wait(lock, [this] { return writing || stop; });
    if (!writing) return;
    lock.unlock();
    std::optional<std::string> failed = write_(batch);
    lock.lock();
    if (!failed) batch = {};
    failure = std::move(failed);
    writing = false;
    changed.notify_all();
  }
}

void Prefs::commit() {
  if (!writer_) {  // a store in memory only said so when it was opened
    dirty_.clear();
    wipe_ = false;
    return;
  }
  const bool changes = !dirty_.empty() || wipe_;
  if (!changes && !unsettled_) return;
  Writer& w = *writer_;
  std::unique_lock lock(w.mutex);
  if (w.writing && !changes) return;  // a later commit takes in how it went
  // One commit at a time: a kill then loses at most the one being written.
  w.changed.wait(lock, [&w] { return !w.writing; });
  settle();
  if (wipe_) {
    w.batch.changes.clear();
    w.batch.wipe = true;
  }
  for (const std::string& key : dirty_) {
    const auto it = values_.find(key);
    w.batch.changes.insert_or_assign(
        key, it == values_.end() ? std::nullopt : std::optional<Value>(it->second));
  }
  dirty_.clear();
  wipe_ = false;
  if (w.batch.empty()) return;
  w.writing = true;
  unsettled_ = true;
  lock.unlock();
  w.changed.notify_all();
}

void Prefs::flush() {
  commit();
  wait_for_writer();
}

void Prefs::wait_for_writer() {
  if (!writer_) return;
  Writer& w = *writer_;
  std::unique_lock lock(w.mutex);
  w.changed.wait(lock, [&w] { return !w.writing; });
  settle();
}

void Prefs::settle() {
  const Writer& w = *writer_;
  unsettled_ = !w.batch.empty();  // a failed batch goes again with the next commit
  if (!w.failure) {
    reported_ = false;
    return;
  }
  if (!reported_) {
    detail::log_prefs("cannot save to " + path_ + " (" + *w.failure +
                      "); the changes stay pending for the next commit");
  }
  reported_ = true;
}

}  // namespace eng
