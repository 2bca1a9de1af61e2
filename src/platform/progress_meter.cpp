/*
 * Keeps one status line on a terminal, drawn by a background thread from the phase and counts that
 * the run publishes through atomics. That thread holds `screen.lock` except while it waits, so
 * progressHold can erase the line and keep it from being redrawn until progressRelease. Between
 * startProgress and stopProgress the meter's `fd` is valid; outside them it is -1, and hold and
 * release do nothing.
 */
#include "platform/progress_meter.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>

namespace {

constexpr std::string_view kErase = "\r\x1b[K";

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // a terminal gone: the line is not worth a failure
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Under `screen.lock`.
void erase(ProgressMeter& meter) {
  if (!meter.shown) return;
  writeAll(meter.fd, kErase);
  meter.shown = false;
}

// Units are decimal and bytes never go below MB: 2500000000 gives "2.5 GB", 1500000 gives "1.5 MB"
// and 40000 gives "0.0 MB".
std::string amount(ProgressUnit unit, std::uint64_t count) {
  char text[64];
  if (unit == ProgressUnit::bytes) {
    const double value = static_cast<double>(count);
    if (count >= 1000000000) {
      std::snprintf(text, sizeof text, "%.1f GB", value / 1e9);
    } else {
      std::snprintf(text, sizeof text, "%.1f MB", value / 1e6);
    }
  } else {
    std::snprintf(text, sizeof text, "%" PRIu64, count);
  }
  return text;
}

// Empty for bytes, because amount() has already put MB or GB behind the number.
const char* unitName(ProgressUnit unit) {
  switch (unit) {
    case ProgressUnit::bytes: return "";
    case ProgressUnit::records: return " records";
    case ProgressUnit::partitions: return " partitions";
    case ProgressUnit::results: return " results";
  }
  return "";
}

// The terminal's width in columns, read anew for every line (a window may
// be resized while the run goes on); 0 when the terminal does not say.
int terminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void draw(ProgressMeter& meter, std::string& last) {
  const char* phase = meter.phase.load(std::memory_order_acquire);
  // With `lineOpen` set, other output has left an unfinished line on the screen, which the
  // carriage return below would overwrite.
  if (phase == nullptr || meter.lineOpen.load(std::memory_order_relaxed)) return;
  const std::string text =
      progressFitted(progressText(phase, meter.unit.load(std::memory_order_relaxed),
                                  meter.done.load(std::memory_order_relaxed),
                                  meter.total.load(std::memory_order_relaxed),
                                  meter.counted.load(std::memory_order_relaxed)),
                     terminalColumns(meter.fd));
  // Equal text is skipped only while it is still on the screen; after an erase by progressHold it
  // has to be drawn again.
  if (meter.shown && text == last) return;
  std::string line = "\r";
  line.append(text).append("\x1b[K");
  writeAll(meter.fd, line);
  meter.shown = true;
  last = text;
}

void drawUntilStopped(ProgressMeter& meter, std::chrono::milliseconds delay,
                      std::chrono::milliseconds period) {
  std::unique_lock<std::mutex> hold(meter.screen.lock);
  std::string last;
  auto next = std::chrono::steady_clock::now() + delay;
  while (!meter.screen.stopping) {
    // The wait gives the lock up and takes it back before returning. It is true only when
    // stopping; a timeout gives false and leads to a draw, so a run shorter than `delay` shows no
    // line.
    if (meter.screen.changed.wait_until(hold, next, [&] { return meter.screen.stopping; })) break;
    draw(meter, last);
    next = std::chrono::steady_clock::now() + period;
  }
  erase(meter);
}

}  // namespace

std::string progressText(const char* phase, ProgressUnit unit, std::uint64_t done,
                         std::uint64_t total, bool counted) {
  // Appended piece by piece: g++ 12 takes concatenated temporaries for
  // overlapping copies (a false -Wrestrict).
  std::string text = "tarvex: ";
  text.append(phase);
  if (counted) {
    text.append(" ").append(amount(unit, done));
    if (total != 0) {
      text.append(" of ").append(amount(unit, total)).append(unitName(unit));
      // Rounded down, so 199 of 200 shows 99%, and held at 100 when more is done than the total
      // foresaw.
      const int percent =
          done >= total
              ? 100
              : static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
      text.append(" ").append(std::to_string(percent)).append("%");
    } else {
      text.append(unitName(unit));
    }
  } else if (total != 0) {
    text.append(" (").append(amount(unit, total)).append(unitName(unit)).append(")");
  }
  return text;
}

std::string progressFitted(std::string text, int columns) {
  // The texts are ASCII: a byte is a column.
  if (columns > 0 && text.size() >= static_cast<std::size_t>(columns)) {
    // The last column stays free, as a full row could wrap and the next carriage return would then
    // miss the line's start: 80 columns leave 79 bytes.
    text.resize(static_cast<std::size_t>(columns - 1));
  }
  return text;
}

bool progressWanted(int fd, std::optional<std::string_view> setting) {
  if (setting && *setting == "0") return false;
  return isatty(fd) != 0;
}

void startProgress(ProgressMeter& meter, int fd, std::chrono::milliseconds delay,
                   std::chrono::milliseconds period) {
  if (meter.drawer.running()) return;
  // Set before the thread starts, because the thread writes to it.
  meter.fd = fd;
  meter.screen.stopping = false;
  const int error = meter.drawer.start(meter.screen, [&meter, delay, period] {
    drawUntilStopped(meter, delay, period);
  });
  if (error == 0) return;
  meter.fd = -1;
  if (error == ENOMEM) throw std::bad_alloc();
  throw std::system_error(error, std::generic_category());
}

void stopProgress(ProgressMeter& meter) {
  if (!meter.drawer.running()) return;
  meter.drawer.stop();
  // Cleared only after the stop, since the thread's last erase still needs the descriptor.
  meter.fd = -1;
}

ProgressMeter::~ProgressMeter() { stopProgress(*this); }

void progressPhase(ProgressMeter* meter, const char* name, ProgressUnit unit, std::uint64_t total,
                   bool counted) {
  if (meter == nullptr) return;
  meter->counted.store(false, std::memory_order_relaxed);
  meter->done.store(0, std::memory_order_relaxed);
  meter->unit.store(unit, std::memory_order_relaxed);
  meter->total.store(total, std::memory_order_relaxed);
  meter->counted.store(counted, std::memory_order_relaxed);
  // Last and released: a line drawn with this name sees its unit and total.
  meter->phase.store(name, std::memory_order_release);
}

void progressHold(ProgressMeter* meter) {
  if (meter == nullptr || meter->fd < 0) return;
  // Returns with the lock held: the same thread must call progressRelease, with no start or stop
  // between, as both calls decide by `fd` whether to touch the lock.
  meter->screen.lock.lock();
  erase(*meter);
}

void progressRelease(ProgressMeter* meter, bool lineOpen) {
  if (meter == nullptr || meter->fd < 0) return;
  meter->lineOpen.store(lineOpen, std::memory_order_relaxed);
  meter->screen.lock.unlock();
}
