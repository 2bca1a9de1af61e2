#include "platform/background_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace {

// Waits under the lock until the stop is asked for, as the program's
// threads wait for their work, and counts that it saw it.
void waitForStop(ThreadControl& control, std::atomic<int>& stopped) {
  std::unique_lock<std::mutex> hold(control.lock);
  control.changed.wait(hold, [&] { return control.stopping; });
  stopped.fetch_add(1);
}

}  // namespace

TEST(BackgroundThread, AHandleThatGoesWakesItsThreadAndWaitsForIt) {
  std::atomic<int> stopped{0};
  ThreadControl control;
  {
    BackgroundThread thread;
    ASSERT_EQ(thread.start(control, [&] { waitForStop(control, stopped); }), 0);
    EXPECT_TRUE(thread.running());
    // A second start leaves the running thread as it is.
    EXPECT_EQ(thread.start(control, [] {}), EBUSY);
  }
  EXPECT_EQ(stopped.load(), 1);
  EXPECT_TRUE(control.stopping);
}

TEST(BackgroundThread, ThreadsOfOneControlStopTogether) {
  std::atomic<int> stopped{0};
  ThreadControl control;
  std::vector<BackgroundThread> threads(3);
  for (BackgroundThread& thread : threads) {
    ASSERT_EQ(thread.start(control, [&] { waitForStop(control, stopped); }), 0);
  }
  threads.front().stop();  // stops them all, joins its own
  EXPECT_FALSE(threads.front().running());
  threads.clear();
  EXPECT_EQ(stopped.load(), 3);
  BackgroundThread never;
  never.stop();  // a handle without a thread has nothing to stop
  EXPECT_FALSE(never.running());
}
