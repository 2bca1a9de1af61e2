// Background threads: a thread the program starts beside the calling one,
// to take parts of a step, write buffers, spread records or draw the
// progress line. It shares a lock and a condition variable with its owner
// and waits on them for its work or for the request to stop; the handle
// asks it to stop, wakes it and waits for it when it goes.
#ifndef PLATFORM_BACKGROUND_THREAD_HPP
#define PLATFORM_BACKGROUND_THREAD_HPP

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

// What a background thread and its owner share. `stopping` and whatever
// else the two hand each other are under `lock`; `changed` wakes the thread
// (and, where the owner waits for it, the owner).
struct ThreadControl {
  std::mutex lock;
  std::condition_variable changed;
  bool stopping = false;
};

// Sets `stopping` under the lock and wakes every thread waiting on `changed`.
void requestStop(ThreadControl& control);

// One background thread. Several handles may share one control (the
// threads of a pool); each stops them all, and joins its own.
class BackgroundThread {
 public:
  BackgroundThread() = default;
  BackgroundThread(BackgroundThread&& other) noexcept = default;
  BackgroundThread& operator=(BackgroundThread&&) = delete;
  BackgroundThread(const BackgroundThread&) = delete;
  BackgroundThread& operator=(const BackgroundThread&) = delete;
  ~BackgroundThread() { stop(); }

  // Starts body() on a new thread that is stopped by way of `control`.
  // Returns 0, or what kept it from starting: ENOMEM where its state could
  // not be allocated, else the system's error (EAGAIN: no more threads).
  // A handle whose thread runs is left as it is (EBUSY).
  template <typename Body>
  int start(ThreadControl& control, Body body) noexcept {
    if (thread_.joinable()) return EBUSY;
    try {
      thread_ = std::thread(std::move(body));
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    } catch (const std::system_error& failure) {
      return failure.code().value() != 0 ? failure.code().value() : EAGAIN;
    }
    control_ = &control;
    return 0;
  }

  bool running() const { return thread_.joinable(); }

  // Asks the thread to stop, wakes it and waits until it has ended; nothing
  // where no thread runs.
  void stop();

 private:
  ThreadControl* control_ = nullptr;
  std::thread thread_;
};

#endif  // PLATFORM_BACKGROUND_THREAD_HPP
