/*
 * Runs the give-back on a thread of its own, woken through flags under the mutex by a typing's end
 * or by the stop.
 */
#include "platform/typing/give_back_thread.h"

#include <utility>

namespace talvora::platform::typing {

GiveBackThread::GiveBackThread(std::function<void()> give_back)
    : give_back_(std::move(give_back)), thread_([this] { run(); }) {}

GiveBackThread::~GiveBackThread() {
  stop();
}

void GiveBackThread::typing_ended() {
  {
    std::lock_guard lock(mutex_);
    due_ = true;
  }
  wake_.notify_one();
}

void GiveBackThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void GiveBackThread::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return due_ || stopping_; });
    // Looked at before the work: a give-back still due at the stop is dropped.
    if (stopping_) return;
    // Cleared before the unlock, so a typing that ends during the give-back brings another round.
    due_ = false;
    lock.unlock();
    give_back_();
    lock.lock();
  }
}

}  // namespace talvora::platform::typing
