// Runs the built program in a fresh scratch directory, as a user would, and
// returns what it left behind: status, standard output and every file.
#ifndef TESTS_SUPPORT_RUN_PROGRAM_HPP
#define TESTS_SUPPORT_RUN_PROGRAM_HPP

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ProgramRun {
  std::vector<std::string> arguments;        // after the program name
  std::map<std::string, std::string> files;  // name (may hold "dir/") -> bytes
  std::optional<std::string> lang;           // LANG; nothing = unset
  bool catalogues = true;                    // copy "message" and "messageEN" in
  std::string workingDirectory;              // relative to the scratch directory
  std::string program = "tarvex";            // argv[0]
  bool unprivileged = false;                 // run a copy as user "nobody" (needs root)
  unsigned long addressSpaceKiB = 0;         // limit of the program's address space; 0 = none
  unsigned long fileSizeBytes = 0;           // limit of the files it writes (ulimit -f); 0 = none
  bool oneProcessor = false;                 // run on the first processor it may use only
  unsigned processors = 0;   // run on the first this many processors it may use; 0 = all
  std::string controlGroup;  // a control group's directory the program runs in; empty = none
  // Called while the program runs, with its process id and the scratch
  // directory (to watch it, signal it or start another run); it must not
  // wait for the program to end.
  std::function<void(int pid, const std::string& directory)> whileRunning;
  std::vector<std::string> environment;  // further "NAME=value" entries
  std::string inputCommand;     // a shell command whose output is standard input; empty = /dev/null
  unsigned timeoutSeconds = 0;  // the program is killed (SIGALRM) after this long; 0 = never
  // Standard output: a pipe read by the test, unless one of these is set.
  bool outputReaderGone = false;  // a pipe whose reader has closed it before the start
  std::string outputFile;         // this file instead (e.g. "/dev/full")
  // Standard descriptors (0, 1, 2) closed when the program starts.
  std::vector<int> closedDescriptors;
};

struct ProgramResult {
  int status = -1;
  std::string out;
  std::map<std::string, std::string> files;  // every file afterwards, catalogues excluded
  // The scratch directory's real path; it is removed after the run unless
  // TARVEX_KEEP_SCRATCH is set.
  std::string directory;
};

ProgramResult runProgramCase(const ProgramRun& run);

// The bytes of a text with every line feed stored as carriage return and
// line feed, as result files hold them.
std::string crlf(const std::string& text);

// Whether the child `pid` has ended (it is left to be waited for).
bool hasEnded(int pid);

// Whether the tests run as root (access tests then always pass).
bool runningAsRoot();

// Why the program cannot be run as user "nobody" here (not root, no such
// user, or a copy under $TMPDIR or /tmp that nobody cannot run); empty when
// it can.
std::string whyNotUnprivileged();

// A printable form of bytes for failure messages.
std::string showBytes(const std::string& bytes);

#endif  // TESTS_SUPPORT_RUN_PROGRAM_HPP
