/*
 * Stops a thread by shared flag and wake-up, then joins it.
 */
#include "platform/background_thread.hpp"

void requestStop(ThreadControl& control) {
  {
    // Without the lock, a thread about to wait could miss the wake-up.
    const std::lock_guard<std::mutex> hold(control.lock);
    control.stopping = true;
  }
  control.changed.notify_all();
}

void BackgroundThread::stop() {
  if (!thread_.joinable()) return;
  requestStop(*control_);
  thread_.join();
  control_ = nullptr;
}
