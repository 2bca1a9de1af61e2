#include "support/terminal_run.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "support/scratch_directory.hpp"

namespace {

std::string readToEnd(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace

TerminalRun runOnTerminal(const TerminalProgram& program) {
  std::vector<std::string> args = {"tarvex"};
  args.insert(args.end(), program.arguments.begin(), program.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
  if (program.lang) env.push_back("LANG=" + *program.lang);
  env.insert(env.end(), program.environment.begin(), program.environment.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Both are read after the end: what the tests write fits a pipe's buffer.
  int outFds[2] = {-1, -1};
  int errFds[2] = {-1, -1};
  if (program.output == Output::pipe && pipe(outFds) != 0) return {};
  if (program.errorToPipe && pipe(errFds) != 0) return {};
  const std::string fileName =
      program.output == Output::file ? makeScratchFile("tarvex-terminal-out") : std::string();
  const int fileFd = fileName.empty() ? -1 : open(fileName.c_str(), O_RDWR | O_TRUNC);
  if (program.output == Output::file && fileFd < 0) return {};
  termios raw{};
  cfmakeraw(&raw);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = program.columns;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, &raw, &size);
  if (child < 0) return {};
  if (child == 0) {
    if (outFds[1] >= 0) dup2(outFds[1], STDOUT_FILENO);
    if (fileFd >= 0) dup2(fileFd, STDOUT_FILENO);
    if (errFds[1] >= 0) dup2(errFds[1], STDERR_FILENO);
    for (const int fd : {outFds[0], outFds[1], errFds[0], errFds[1], fileFd}) {
      if (fd >= 0) close(fd);
    }
    if (!program.directory.empty() && chdir(program.directory.c_str()) != 0) _exit(126);
    execve(TARVEX_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  for (const int fd : {outFds[1], errFds[1]}) {
    if (fd >= 0) close(fd);
  }
  EXPECT_EQ(write(master, program.keys.data(), program.keys.size()),
            static_cast<ssize_t>(program.keys.size()));
  if (program.whileRunning) program.whileRunning(child);
  TerminalRun result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "the program did not end within 30 s";
      kill(child, SIGKILL);
      break;
    }
    pollfd wait{master, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      result.terminal.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;  // EIO: the program has closed its side of the terminal
    }
  }
  close(master);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (outFds[0] >= 0) {
    result.redirected = readToEnd(outFds[0]);
    close(outFds[0]);
  }
  if (fileFd >= 0) {
    lseek(fileFd, 0, SEEK_SET);
    result.redirected = readToEnd(fileFd);
    close(fileFd);
    unlink(fileName.c_str());
  }
  if (errFds[0] >= 0) {
    result.error = readToEnd(errFds[0]);
    close(errFds[0]);
  }
  return result;
}
