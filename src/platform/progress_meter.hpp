// Progress meter: on a terminal's standard error, one line that says what a
// long run is doing and how far it is ("tarvex: spreading the new file
// 512.0 MB of 1.4 GB 36%"), rewritten in place a few times a second by a
// thread of its own, and erased before the console writes and at the end.
// The line is cut to the terminal's width, so that it takes one row.
// The run only stores counts (relaxed atomics); it never waits for the line.
#ifndef PLATFORM_PROGRESS_METER_HPP
#define PLATFORM_PROGRESS_METER_HPP

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/background_thread.hpp"

enum class ProgressUnit { bytes, records, partitions, results };

struct ProgressMeter {
  // Set by the run, read by the drawing thread. `phase` names a text of
  // static storage; `total` 0 means unknown; `counted` says that `done`
  // follows the phase's work.
  std::atomic<const char*> phase{nullptr};
  std::atomic<ProgressUnit> unit{ProgressUnit::bytes};
  std::atomic<std::uint64_t> total{0};
  std::atomic<std::uint64_t> done{0};
  std::atomic<bool> counted{false};
  // The console's line on the terminal is begun but not ended: no line is
  // drawn over it.
  std::atomic<bool> lineOpen{false};

  // The screen line, under `screen.lock`.
  ThreadControl screen;
  bool shown = false;
  int fd = -1;  // standard error while the meter runs, else -1
  BackgroundThread drawer;

  ProgressMeter() = default;
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;
  ~ProgressMeter();
};

// Whether a run shows progress: `fd` is a terminal and the setting (the
// value of TARVEX_PROGRESS) is not "0".
bool progressWanted(int fd, std::optional<std::string_view> setting);

// Starts the drawing thread on `fd`: the first line after `delay`, then at
// most one every `period`, each only when its text changed. Without memory
// for the thread this throws std::bad_alloc, as any allocation of the run;
// a thread the system refuses throws std::system_error.
void startProgress(ProgressMeter& meter, int fd,
                   std::chrono::milliseconds delay = std::chrono::milliseconds(1000),
                   std::chrono::milliseconds period = std::chrono::milliseconds(250));

// Erases the line and ends the thread; a meter that never started is left.
void stopProgress(ProgressMeter& meter);

// A new phase: its name (static text), what it counts and how much of it
// there is (0: unknown). Without `counted` only the name and the total show.
// Every function taking a pointer does nothing with nullptr.
void progressPhase(ProgressMeter* meter, const char* name, ProgressUnit unit, std::uint64_t total,
                   bool counted);

inline void progressAdvance(ProgressMeter* meter, std::uint64_t amount) {
  if (meter != nullptr) meter->done.fetch_add(amount, std::memory_order_relaxed);
}

inline void progressSet(ProgressMeter* meter, std::uint64_t done) {
  if (meter != nullptr) meter->done.store(done, std::memory_order_relaxed);
}

// Around a console write on the same screen: `progressHold` erases the line
// and keeps it away until `progressRelease`, which is told whether the
// console's line is left open.
void progressHold(ProgressMeter* meter);
void progressRelease(ProgressMeter* meter, bool lineOpen);

// The text cut to fit a terminal of `columns` columns (0: unknown, left
// whole): at most columns - 1 characters, so that the cursor never wraps
// and the erase sequence takes the whole line away.
std::string progressFitted(std::string text, int columns);

// The text of the line (without "\r" and the erase sequence).
std::string progressText(const char* phase, ProgressUnit unit, std::uint64_t done,
                         std::uint64_t total, bool counted);

#endif  // PLATFORM_PROGRESS_METER_HPP
