// The two fixed orders of the result kinds, as a user sees them: a run that
// requests every kind checks the result files in the check order (its
// "temp = " lines) and writes them in the execution order (the order in
// which the files appear under their names), whatever the order of the
// command line. Both orders are kept once, as golden files of what the
// program shows (golden/check_order.txt, golden/execution_order.txt).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.hpp"
#include "support/scratch_directory.hpp"

namespace {

std::vector<std::string> goldenKinds(const std::string& name) {
  std::ifstream in(std::string(TARVEX_SOURCE_DIR) + "/tests/e2e/golden/" + name);
  std::vector<std::string> kinds;
  for (std::string line; std::getline(in, line);) kinds.push_back(line);
  return kinds;
}

std::string joined(const std::vector<std::string>& kinds) {
  std::string text;
  for (const std::string& kind : kinds) text += kind + "\n";
  return text;
}

struct ObservedOrders {
  int status = -1;
  std::vector<std::string> checked;  // kinds, by their "temp = " lines
  std::vector<std::string> written;  // kinds, as their files appeared
};

// Runs the program with every kind of `kinds` requested in that order, each
// with its own result file "<kind>.txt" in a directory that is watched while
// the program runs.
ObservedOrders observeOrders(const std::vector<std::string>& kinds) {
  const ScratchDirectory results;
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  EXPECT_GE(watch, 0);
  // A result arrives under its name by a rename, or by a link of a file
  // that had none.
  EXPECT_GE(inotify_add_watch(watch, results.path.c_str(), IN_MOVED_TO | IN_CREATE), 0);

  ProgramRun run;
  run.files = {{"ref.txt", "same\ngone\nalpha\n\n"}, {"new.txt", "beta\nsame\n\nadded\n"}};
  run.arguments = {"ref.txt", "new.txt"};
  for (const std::string& kind : kinds) {
    run.arguments.push_back(results / (kind + ".txt"));
    run.arguments.push_back("/" + kind);
  }
  const ProgramResult result = runProgramCase(run);

  ObservedOrders observed;
  observed.status = result.status;
  std::istringstream out(result.out);
  const std::string prefix = results.path + "/";
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("temp = ", 0) != 0) continue;
    const std::size_t at = line.find(prefix);
    if (at == std::string::npos) continue;
    std::string name = line.substr(at + prefix.size());
    observed.checked.push_back(name.substr(0, name.size() - 4));
  }
  std::set<std::string> seen;
  alignas(inotify_event) char buffer[65536];
  for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const std::string name(buffer + at + sizeof event);  // zero-padded
      at += static_cast<ssize_t>(sizeof event + event.len);
      EXPECT_EQ(event.mask & IN_Q_OVERFLOW, 0u) << "events were lost";
      const bool resultName = name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0;
      if (resultName && seen.insert(name).second) {
        observed.written.push_back(name.substr(0, name.size() - 4));
      }
    }
  }
  close(watch);
  return observed;
}

}  // namespace

TEST(ResultOrders, EveryKindIsCheckedAndWrittenInItsFixedOrderWhateverTheCommandLine) {
  const std::vector<std::string> execution = goldenKinds("execution_order.txt");
  const std::vector<std::string> check = goldenKinds("check_order.txt");
  ASSERT_EQ(execution.size(), 200u);
  // Both orders hold the same kinds, each once.
  std::vector<std::string> sortedExecution = execution;
  std::vector<std::string> sortedCheck = check;
  std::sort(sortedExecution.begin(), sortedExecution.end());
  std::sort(sortedCheck.begin(), sortedCheck.end());
  ASSERT_EQ(sortedExecution, sortedCheck);
  ASSERT_EQ(std::adjacent_find(sortedCheck.begin(), sortedCheck.end()), sortedCheck.end());

  struct Case {
    const char* name;
    std::vector<std::string> commandLine;
  };
  std::vector<std::string> shuffled = execution;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20261225));
  std::vector<std::string> reversed(execution.rbegin(), execution.rend());
  const Case cases[] = {
      {"in the execution order", execution},
      {"in the reversed execution order", reversed},
      {"shuffled", shuffled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ObservedOrders observed = observeOrders(c.commandLine);
    EXPECT_EQ(observed.status, 0);
    EXPECT_EQ(joined(observed.checked), joined(check));
    EXPECT_EQ(joined(observed.written), joined(execution));
  }
}
