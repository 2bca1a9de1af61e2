#include "platform/progress_meter.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

TEST(ProgressText, SaysThePhaseAndHowFarItIs) {
  struct Case {
    const char* name;
    ProgressUnit unit;
    std::uint64_t done;
    std::uint64_t total;
    bool counted;
    std::string text;
  };
  // Byte counts use decimal units, and percentages are cut, not rounded: 5 of 8 is 62.5 and shows
  // as 62%. A total of 0 means unknown and drops the percentage, a count past the total stops at
  // 100%, and an uncounted phase hides the done value, such as the 7 here.
  const std::vector<Case> cases = {
      {"bytes of a known total", ProgressUnit::bytes, 512000000, 1400000000, true,
       "tarvex: phase 512.0 MB of 1.4 GB 36%"},
      {"bytes of an unknown total", ProgressUnit::bytes, 2500000, 0, true, "tarvex: phase 2.5 MB"},
      {"more than the total", ProgressUnit::bytes, 3000000, 2000000, true,
       "tarvex: phase 3.0 MB of 2.0 MB 100%"},
      {"records", ProgressUnit::records, 5, 8, true, "tarvex: phase 5 of 8 records 62%"},
      {"not counted, a total", ProgressUnit::records, 0, 40, false, "tarvex: phase (40 records)"},
      {"not counted, no total", ProgressUnit::bytes, 7, 0, false, "tarvex: phase"},
      {"partitions", ProgressUnit::partitions, 0, 21, true, "tarvex: phase 0 of 21 partitions 0%"},
      {"results", ProgressUnit::results, 2, 2, true, "tarvex: phase 2 of 2 results 100%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(progressText("phase", c.unit, c.done, c.total, c.counted), c.text);
  }
}

TEST(ProgressText, IsCutToOneColumnLessThanTheTerminalHas) {
  const std::string text = "tarvex: spreading the new file";  // 30 characters
  EXPECT_EQ(progressFitted(text, 0), text) << "a terminal that tells no width";
  EXPECT_EQ(progressFitted(text, 31), text);
  EXPECT_EQ(progressFitted(text, 30), "tarvex: spreading the new fil");
  EXPECT_EQ(progressFitted(text, 10), "tarvex: s");
  EXPECT_EQ(progressFitted(text, 1), "");
}

namespace {

struct Terminal {
  int master = -1;
  int slave = -1;
  // A terminal that tells no width, or one of `columns` columns.
  explicit Terminal(unsigned short columns = 0) {
    termios raw{};
    cfmakeraw(&raw);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = columns;
    EXPECT_EQ(openpty(&master, &slave, nullptr, &raw, &size), 0);
  }
  void resize(unsigned short columns) const {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = columns;
    EXPECT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
  }
  ~Terminal() {
    close(master);
    close(slave);
  }
  // What the terminal shows until `until` has come, however long the
  // drawing thread takes.
  std::string readUntil(const std::string& until) {
    std::string got;
    while (got.find(until) == std::string::npos) {
      pollfd wait{master, POLLIN, 0};
      if (poll(&wait, 1, 50) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  std::string readWhatIsThere() {
    std::string got;
    pollfd wait{master, POLLIN, 0};
    while (poll(&wait, 1, 100) > 0) {
      char buffer[256];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
};

}  // namespace

TEST(ProgressMeter, IsWantedOnATerminalUnlessSwitchedOff) {
  Terminal terminal;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // A character device that is no terminal, so the device type alone must not switch progress on.
  const int file = open("/dev/null", O_WRONLY);
  EXPECT_TRUE(progressWanted(terminal.slave, std::nullopt));
  EXPECT_TRUE(progressWanted(terminal.slave, "1"));
  // Only the value 0 switches it off; an empty value leaves it on.
  EXPECT_TRUE(progressWanted(terminal.slave, ""));
  EXPECT_FALSE(progressWanted(terminal.slave, "0"));
  EXPECT_FALSE(progressWanted(pipeFds[1], std::nullopt));
  EXPECT_FALSE(progressWanted(file, std::nullopt));
  close(pipeFds[0]);
  close(pipeFds[1]);
  close(file);
}

// The line is drawn in place, erased for a console write and kept away while
// the console's line is open, and erased at the end.
TEST(ProgressMeter, DrawsInPlaceAndErasesForTheConsoleAndAtTheEnd) {
  Terminal terminal;
  ProgressMeter meter;
  progressPhase(&meter, "reading", ProgressUnit::bytes, 4000000, true);
  progressAdvance(&meter, 1000000);
  // Phase and count are set before the start and the delay is zero, so the first line drawn
  // already says 25%.
  startProgress(meter, terminal.slave, std::chrono::milliseconds(0), std::chrono::milliseconds(10));
  EXPECT_EQ(terminal.readUntil("25%\x1b[K"), "\rtarvex: reading 1.0 MB of 4.0 MB 25%\x1b[K");

  progressHold(&meter);
  EXPECT_EQ(terminal.readUntil("\r\x1b[K"), "\r\x1b[K");
  // Changed while held: the new count must show up only when the line may be drawn again.
  progressSet(&meter, 2000000);
  progressRelease(&meter, true);  // a console line left open: nothing is drawn over it
  EXPECT_EQ(terminal.readWhatIsThere(), "");
  // No line is on the screen now, so this hold must not erase anything: the next bytes read begin
  // with the redrawn line itself.
  progressHold(&meter);
  progressRelease(&meter, false);
  EXPECT_EQ(terminal.readUntil("50%\x1b[K"), "\rtarvex: reading 2.0 MB of 4.0 MB 50%\x1b[K");
  // An unchanged line is not drawn again.
  EXPECT_EQ(terminal.readWhatIsThere(), "");

  stopProgress(meter);
  EXPECT_EQ(terminal.readWhatIsThere(), "\r\x1b[K");
  // The console's hooks do nothing once the meter has stopped.
  progressHold(&meter);
  progressRelease(&meter, false);
  EXPECT_EQ(terminal.readWhatIsThere(), "");
}

TEST(ProgressMeter, ShowsNothingBeforeItsDelayAndNothingWhenNeverStarted) {
  Terminal terminal;
  {
    // Destroyed at the end of this block without a call to stopProgress, long before its 30 s
    // delay is over.
    ProgressMeter meter;
    progressPhase(&meter, "reading", ProgressUnit::bytes, 0, false);
    startProgress(meter, terminal.slave, std::chrono::seconds(30), std::chrono::milliseconds(10));
  }  // a run shorter than the delay: the meter ends without a line
  {
    ProgressMeter idle;
    progressPhase(&idle, "reading", ProgressUnit::bytes, 0, false);
    progressHold(&idle);
    progressRelease(&idle, false);
  }
  // One read covers both meters, as neither may have written a byte, not even an erase sequence.
  EXPECT_EQ(terminal.readWhatIsThere(), "");
}

// A line longer than the terminal is wide never reaches its last column, and
// a window made narrower or wider while the run goes on gets a line of its
// new width at the next drawing.
TEST(ProgressMeter, DrawsALineThatFitsTheTerminalAsItIsNow) {
  Terminal terminal(50);
  ProgressMeter meter;
  progressPhase(&meter, "spreading the reference file", ProgressUnit::bytes, 1400000000, true);
  progressAdvance(&meter, 512000000);
  // 59 characters in all.
  const std::string whole = "tarvex: spreading the reference file 512.0 MB of 1.4 GB 36%";
  startProgress(meter, terminal.slave, std::chrono::milliseconds(0), std::chrono::milliseconds(10));
  EXPECT_EQ(terminal.readUntil("\x1b[K"), "\r" + whole.substr(0, 49) + "\x1b[K");

  terminal.resize(30);
  EXPECT_EQ(terminal.readUntil("\x1b[K"), "\r" + whole.substr(0, 29) + "\x1b[K");
  terminal.resize(120);
  EXPECT_EQ(terminal.readUntil("\x1b[K"), "\r" + whole + "\x1b[K");
  EXPECT_EQ(terminal.readWhatIsThere(), "");
  stopProgress(meter);
  EXPECT_EQ(terminal.readWhatIsThere(), "\r\x1b[K");
}
