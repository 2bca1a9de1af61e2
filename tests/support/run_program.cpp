/*
 * Runs the program in a forked child and gathers what it leaves. The parent fills a scratch
 * directory, forks an optional writer for standard input and then the child, which sets up its
 * descriptors, user, processors and limits before execve. The parent drains the output pipe until
 * its end, waits for the processes, reads the files back and only then removes the directory.
 * Which process holds which pipe end matters throughout, because a leftover copy would keep a
 * reader waiting for an end that does not come.
 */
#include "support/run_program.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "support/scratch_directory.hpp"

namespace {

// Makes a directory and those above it that are missing.
void makeDirectories(const std::string& path) {
  // A directory that already exists is no error here, so several files can share one.
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) throw std::runtime_error("mkdir failed: " + path + ": " + error.message());
}

void writeFile(const std::string& path, const std::string& bytes) {
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) makeDirectories(path.substr(0, slash));
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Gives a directory and everything below it to user nobody, as chown -R
// does: a symbolic link itself, never what it points to; the groups stay.
void giveToNobody(const std::string& directory) {
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) throw std::runtime_error("chown failed: there is no user nobody");
  const uid_t user = nobody->pw_uid;
  const auto give = [user](const std::string& path) {
    if (lchown(path.c_str(), user, static_cast<gid_t>(-1)) != 0) {
      throw std::runtime_error("chown failed: " + path);
    }
  };
  give(directory);
  // The iterator does not descend into symbolic links to directories by default, so nothing
  // outside the tree changes owner.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    give(entry.path().string());
  }
}

// Names are built relative to the root, as in "sub/a.txt". Only regular files are read; lstat
// keeps links from being followed, and pipes, which could block a read, are passed over. Empty
// directories leave no trace in the map.
void collect(const std::string& root, const std::string& prefix,
             std::map<std::string, std::string>& files) {
  DIR* dir = opendir((root + "/" + prefix).c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    struct stat facts {};
    if (lstat((root + "/" + relative).c_str(), &facts) != 0) continue;
    if (S_ISDIR(facts.st_mode)) {
      collect(root, relative, files);
    } else if (S_ISREG(facts.st_mode)) {
      files[relative] = fileBytes(root + "/" + relative);
    }
  }
  closedir(dir);
}

}  // namespace

bool hasEnded(int pid) {
  siginfo_t info{};
  // With WNOHANG, waitid also returns 0 when the child still runs; si_pid then stays 0 from the
  // initialization, which the comparison tells apart. WNOWAIT leaves the status for the later
  // waitpid.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

bool runningAsRoot() { return geteuid() == 0; }

std::string crlf(const std::string& text) {
  std::string bytes;
  for (char c : text) {
    // A carriage return already there is kept, so "a\r\n" becomes "a\r\r\n".
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

std::string showBytes(const std::string& bytes) {
  std::string shown;
  for (char signedByte : bytes) {
    // Without the cast, a byte such as 0xE9 could be negative where char is signed and print as
    // FFFFFFE9.
    const auto c = static_cast<unsigned char>(signedByte);
    if (c == '\n') {
      // The visible escape is followed by a real line break, so a failure message keeps the text's
      // lines.
      shown += "\\n\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

namespace {

// A copy of the program in a directory of its own that every user may enter,
// for runs as user nobody, who may not reach the build tree (a checkout in a
// directory only root can enter). Removed with the object.
struct ProgramCopy {
  // Stays empty when no copy is wanted; the destructor then removes nothing and `path` remains the
  // built program.
  std::string directory;
  std::string path = TARVEX_BINARY;

  explicit ProgramCopy(bool wanted) {
    if (!wanted) return;
    directory = makeScratchDirectory("tarvex-program");
    if (directory.empty()) throw std::runtime_error("mkdtemp failed");
    // mkdtemp makes the directory with mode 0700, which would keep user nobody out.
    chmod(directory.c_str(), 0755);
    path = directory + "/tarvex";
    std::filesystem::copy_file(TARVEX_BINARY, path);
    chmod(path.c_str(), 0755);
  }
  ~ProgramCopy() {
    if (!directory.empty()) removeScratchDirectory(directory);
  }
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;
};

// Writes why the child could not start the program where the test reads its
// output, and ends the child.
[[noreturn]] void childFailed(const std::string& what, int status) {
  // Saved first, because the writes below may change errno.
  const int error = errno;
  char number[16];
  const auto end = std::to_chars(number, number + sizeof number, error).ptr;
  [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, what.data(), what.size());
  written = write(STDOUT_FILENO, " (errno ", 8);
  written = write(STDOUT_FILENO, number, static_cast<std::size_t>(end - number));
  written = write(STDOUT_FILENO, ")\n", 2);
  // _exit skips the exit handlers and stream buffers inherited from the test process, which would
  // otherwise run or be flushed twice.
  _exit(status);
}

}  // namespace

std::string whyNotUnprivileged() {
  if (!runningAsRoot()) return "needs root to run the program as user nobody";
  if (getpwnam("nobody") == nullptr) return "there is no user nobody";
  // The probe is a run without arguments, so the answer rests on the program ending with status 0
  // in that case. Setup steps that throw do so through this function too.
  ProgramRun probe;
  probe.unprivileged = true;
  probe.catalogues = false;
  const ProgramResult result = runProgramCase(probe);
  if (result.status != 0) {
    return "user nobody cannot run a copy of the program in " + scratchBase() + ": status " +
           std::to_string(result.status) + ", " + result.out;
  }
  return "";
}

ProgramResult runProgramCase(const ProgramRun& run) {
  ProgramResult result;
  // Lives until the function returns, so the copy is there for the whole run.
  const ProgramCopy program(run.unprivileged);
  result.directory = makeScratchDirectory("tarvex-test");
  if (result.directory.empty()) throw std::runtime_error("mkdtemp failed");
  chmod(result.directory.c_str(), 0777);
  for (const auto& [name, bytes] : run.files) writeFile(result.directory + "/" + name, bytes);
  std::string cwd = result.directory;
  if (!run.workingDirectory.empty()) {
    cwd += "/" + run.workingDirectory;
    makeDirectories(cwd);
  }
  if (run.catalogues) {
    for (const char* name : {"message", "messageEN"}) {
      // Written after the run's own files, so a catalogue replaces a test file of the same name.
      writeFile(cwd + "/" + name, fileBytes(std::string(TARVEX_SOURCE_DIR) + "/" + name));
    }
  }
  // Comes after all files are written, so that every one of them changes owner.
  if (run.unprivileged) giveToNobody(result.directory);

  // Built before the fork, so that no string work comes between a failing call and the reading of
  // errno in childFailed.
  const std::string cannotEnter = "cannot enter " + cwd;
  const std::string cannotSwitch = "cannot become user nobody";
  const std::string cannotRun = "cannot run " + program.path;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  int inputFds[2] = {-1, -1};
  pid_t writer = -1;
  if (!run.inputCommand.empty()) {
    if (pipe(inputFds) != 0) throw std::runtime_error("pipe failed");
    writer = fork();
    if (writer == 0) {
      // The writer ends when the program no longer reads (SIGPIPE).
      signal(SIGPIPE, SIG_DFL);
      dup2(inputFds[1], STDOUT_FILENO);
      // Keeping the input pipe's read end would stop the writer from ever getting SIGPIPE; keeping
      // the output pipe's write end would hold back the end of file the parent reads for.
      close(inputFds[0]);
      close(inputFds[1]);
      close(pipeFds[0]);
      close(pipeFds[1]);
      execl("/bin/sh", "sh", "-c", run.inputCommand.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // Closed before the fork, so the child inherits no read end either. The -1 tells the later steps
  // that there is nothing to close or read.
  if (run.outputReaderGone) {
    close(pipeFds[0]);
    pipeFds[0] = -1;
  }
  // Setup failures end the child with a status of their own: 122 control group, 123 output file,
  // 124 processors, 125 limits, 126 user switch, 127 directory or execve.
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    if (!run.outputFile.empty()) {
      // Opened without O_CREAT, so the file must exist, and before chdir, so a relative name
      // counts from the test's own directory.
      const int out = open(run.outputFile.c_str(), O_WRONLY);
      if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(123);
    }
    // The program starts as from a shell: SIGPIPE at its default, unblocked.
    signal(SIGPIPE, SIG_DFL);
    // Both an ignored signal and a blocked one would survive execve.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipeSignal, nullptr);
    if (inputFds[0] >= 0) {
      dup2(inputFds[0], STDIN_FILENO);
      // If the child kept the write end, the program would never see the end of its standard
      // input.
      close(inputFds[0]);
      close(inputFds[1]);
    } else {
      const int devNull = open("/dev/null", O_RDONLY);
      dup2(devNull, STDIN_FILENO);
    }
    if (pipeFds[0] >= 0) close(pipeFds[0]);
    close(pipeFds[1]);
    if (chdir(cwd.c_str()) != 0) childFailed(cannotEnter, 127);
    if (run.unprivileged) {
      const passwd* nobody = getpwnam("nobody");
      // The user id changes last, as the groups can no longer be set once root's rights are gone.
      if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
          setuid(nobody->pw_uid) != 0) {
        childFailed(cannotSwitch, 126);
      }
    }
    if (run.oneProcessor || run.processors != 0) {
      cpu_set_t allowed;
      CPU_ZERO(&allowed);
      if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) _exit(124);
      // oneProcessor wins over `processors`. With processors 2, 3 and 5 allowed and two wanted,
      // the loop picks 2 and 3; when fewer are allowed than wanted, it takes them all.
      const unsigned wanted = run.oneProcessor ? 1 : run.processors;
      cpu_set_t chosen;
      CPU_ZERO(&chosen);
      unsigned taken = 0;
      for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        CPU_SET(cpu, &chosen);
        ++taken;
      }
      if (sched_setaffinity(0, sizeof chosen, &chosen) != 0) _exit(124);
    }
    if (!run.controlGroup.empty()) {
      // The child moves itself before execve, so the program runs inside the group from its first
      // instruction.
      const std::string self = std::to_string(getpid()) + "\n";
      const int procs = open((run.controlGroup + "/cgroup.procs").c_str(), O_WRONLY);
      if (procs < 0 ||
          write(procs, self.data(), self.size()) != static_cast<ssize_t>(self.size())) {
        childFailed("cannot join " + run.controlGroup, 122);
      }
      close(procs);
    }
    if (run.addressSpaceKiB != 0) {
      // Soft and hard limit are equal, so an unprivileged program cannot raise it. The limit
      // already holds for the rest of this setup.
      const rlimit limit{run.addressSpaceKiB * 1024, run.addressSpaceKiB * 1024};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    if (run.fileSizeBytes != 0) {
      const rlimit limit{run.fileSizeBytes, run.fileSizeBytes};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    // Nothing of the test's own environment is passed on by itself, so results do not depend on
    // the caller's locale or settings.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    if (run.lang) env.push_back("LANG=" + *run.lang);
    env.insert(env.end(), run.environment.begin(), run.environment.end());
    // TARVEX_TEST_MEMORY: the memory budget of every run of two files the
    // test made (pipes, devices and files of /proc are read into memory
    // whatever the budget) that chooses no budget, address-space limit or
    // allocation failure of its own.
    const char* testMemory = std::getenv("TARVEX_TEST_MEMORY");
    // Arguments count from the working directory but file names from the scratch directory: in
    // "sub", the argument "a.txt" is looked up as "sub/a.txt". The size check comes first and
    // guards both index accesses.
    const std::string inDirectory = run.workingDirectory.empty() ? "" : run.workingDirectory + "/";
    bool ownMemory = run.addressSpaceKiB != 0 || run.arguments.size() < 2 ||
                     run.files.count(inDirectory + run.arguments[0]) == 0 ||
                     run.files.count(inDirectory + run.arguments[1]) == 0;
    for (const std::string& entry : run.environment) {
      ownMemory = ownMemory || entry.starts_with("TARVEX_MEMORY=") ||
                  entry.starts_with("TARVEX_FAIL_ALLOCATION=");
    }
    if (testMemory != nullptr && *testMemory != '\0' && !ownMemory) {
      env.push_back(std::string("TARVEX_MEMORY=") + testMemory);
    }
    // Done this late so that earlier setup failures can still be written to standard output.
    for (const int fd : run.closedDescriptors) close(fd);
    // An alarm outlasts execve: the program is killed when it runs too long.
    if (run.timeoutSeconds != 0) alarm(run.timeoutSeconds);
    std::vector<char*> envp;
    // The pointers refer to the strings' own storage, so `env` must not change from here on; the
    // same holds for `args` below.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {run.program};
    args.insert(args.end(), run.arguments.begin(), run.arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execve(program.path.c_str(), argv.data(), envp.data());
    // Reached only when execve fails, as it does not return otherwise.
    childFailed(cannotRun, 127);
  }
  // While the parent held this write end, its read loop would never meet the end of file.
  close(pipeFds[1]);
  // Output is not read yet, so a program that fills the pipe blocks until this returns; waiting
  // for its end here could hang.
  if (run.whileRunning) run.whileRunning(child, result.directory);
  // Up to this point the parent holds both ends, so the program sees no end of input during
  // whileRunning.
  if (inputFds[0] >= 0) {
    close(inputFds[0]);
    close(inputFds[1]);
  }
  if (pipeFds[0] >= 0) {
    char buffer[65536];
    ssize_t got = 0;
    // Drained before waitpid, since a program blocked on a full pipe would never end.
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
      result.out.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
  }
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  // Death by a signal is reported as a shell does: SIGKILL, 9, gives 137 and the timeout's
  // SIGALRM, 14, gives 142.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (writer > 0) waitpid(writer, nullptr, 0);

  // Both processes have been waited for, so the files hold all they wrote.
  collect(result.directory, "", result.files);
  const std::string prefix = run.workingDirectory.empty() ? "" : run.workingDirectory + "/";
  if (run.catalogues) {
    result.files.erase(prefix + "message");
    result.files.erase(prefix + "messageEN");
  }
  // The scratch directory goes; what it held is in `files`.
  char resolved[PATH_MAX];
  const std::string scratch = result.directory;
  // Resolved while the directory still exists; `scratch` keeps the path as made for the removal.
  if (realpath(scratch.c_str(), resolved) != nullptr) result.directory = resolved;
  // Only the variable's presence counts, so an empty value keeps the directory as well.
  if (std::getenv("TARVEX_KEEP_SCRATCH") == nullptr) {
    if (!removeScratchDirectory(scratch)) throw std::runtime_error("rm failed: " + scratch);
  }
  return result;
}
