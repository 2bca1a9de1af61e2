// Runs the command-line phases on arbitrary arguments, in a scratch directory
// that holds a few files: the argument list, the scan of options, switch
// groups and result-file names, the header-option rule and the result-file
// checks. Layout:
//   byte 0      bit 0: response-file form; bit 1: German; bit 2: UTF-8 texts;
//               bits 3 and 7 both set: the whole program runs on the same
//               command line once more, in a child process with a budget of
//               4 KiB and the standard descriptors of bits 4 to 6 (0, 1, 2)
//               closed
//   the rest    direct form: the arguments after "ref" and "new", separated
//               by zero bytes; response-file form: the response text after
//               "ref new" and a line feed
// The outcome is compared with a model of the scan written from the rules a
// user reads (around the program's own table of global options): every
// option field, every name and switch group, the pairing
// and the slot of every accepted combination; the console output is the
// trace line of every switch group, then the "temp = " line of every checked
// result file in check order and the reason of the one that failed; the
// status is the one the checks call for, and no file below the scratch
// directory is created, changed or removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/argument_list.hpp"
#include "cmdline/options.hpp"
#include "cmdline/result_checks.hpp"
#include "cmdline/result_requests.hpp"
#include "cmdline/settings_resolution.hpp"
#include "frame/driver.hpp"
#include "frame/trace_lines.hpp"
#include "fuzz_support.hpp"
#include "platform/memory.hpp"
#include "platform/memory_budget.hpp"
#include "platform/standard_descriptors.hpp"
#include "report/failure_table.hpp"
#include "report/report.hpp"
#include "scratch_directory.hpp"

namespace {

// Reports a failure the way the driver does and ends the case with its status.
void endOn(Report& report, const Failure& failure) {
  if (failure) throw RunEnd{reportFailure(report, failure)};
}

}  // namespace

namespace {

constexpr std::string_view kResponsePrefix = "ref new\n";

void prepareFixture() {
  static bool done = false;
  if (done) return;
  fuzz::enterScratchDirectory("tarvex-command-line");
  fuzz::writeFile("old.txt", "old\n");
  fuzz::writeFile("kept.txt", "kept\n", 0444);
  fuzz::writeFile("plain", "plain\n");
  FUZZ_CHECK(mkdir("sub", 0755) == 0);
  fuzz::writeFile("sub/old.txt", "old\n");
  done = true;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsIgnoringCase(std::string_view text, std::string_view keyword) {
  if (text.size() < keyword.size()) return false;
  for (std::size_t k = 0; k < keyword.size(); ++k) {
    if (lower(text[k]) != lower(keyword[k])) return false;
  }
  return true;
}

// The global options are the program's own table (globalOptionRules): its
// entries are checked one by one by the unit tests of the options; here the
// scan of whole argument lists around them is modelled.
constexpr std::int32_t OptionSettings::*kAllFields[] = {
    &OptionSettings::heFlag,        &OptionSettings::hr1Flag,  &OptionSettings::hr2Flag,
    &OptionSettings::heAt,          &OptionSettings::helAt,    &OptionSettings::hrf1At,
    &OptionSettings::hrf1Overwrite, &OptionSettings::hrf2At,   &OptionSettings::hrf2Overwrite,
    &OptionSettings::kbAt,          &OptionSettings::keAt,     &OptionSettings::klAt,
    &OptionSettings::krAt,          &OptionSettings::mFlag,    &OptionSettings::mAt,
    &OptionSettings::mCountAt,      &OptionSettings::dtFlag,   &OptionSettings::dsFlag,
    &OptionSettings::dlFlag,        &OptionSettings::insertAt,
};

// The letters of a switch group, each counted once, as a set of bits in the
// order a n z w g b t 1 2 l h r s.
constexpr std::string_view kLetters = "anzwgbt12lhrs";

int letterBit(char c) {
  if (c == '+') c = 'h';
  const std::size_t at = kLetters.find(lower(c));
  return at == std::string_view::npos ? 0 : 1 << at;
}

int letterSet(std::string_view letters) {
  int set = 0;
  for (char c : letters) set |= letterBit(c);
  return set;
}

int bit(char letter) { return letterBit(letter); }

int countOf(int set, std::string_view letters) {
  int count = 0;
  for (char c : letters) count += (set & bit(c)) != 0 ? 1 : 0;
  return count;
}

// Whether a set of letters names a result: one class letter of z w g, b t or
// 1 2, at most one order letter (1 and 2 need one), and only the extra
// letters the class allows.
bool accepted(int set) {
  const int order = countOf(set, "an");
  if (order > 1) return false;
  if (countOf(set, "zwg") == 1 && countOf(set, "bt12h") == 0) return true;
  if (countOf(set, "bt") == 1 && countOf(set, "zwg12") == 0) return true;
  return countOf(set, "12") == 1 && countOf(set, "zwgbth") == 0 && order == 1;
}

struct ScanModel {
  std::vector<int> names;   // argument indexes of result-file names
  std::vector<int> groups;  // argument indexes of switch groups
  OptionSettings options;
};

ScanModel modelScan(const std::vector<std::string>& arguments) {
  ScanModel model;
  const int count = static_cast<int>(arguments.size());
  for (int i = 3; i < count; ++i) {
    const std::string& entry = arguments[static_cast<std::size_t>(i)];
    if (entry.empty() || entry[0] != '/') {
      model.names.push_back(i);
      continue;
    }
    bool matched = false;
    bool takesNext = false;
    for (const OptionRule& option : globalOptionRules()) {
      if (!startsIgnoringCase(entry, option.keyword)) continue;
      if (option.match == OptionMatch::wholeEntry && entry.size() != option.keyword.size()) {
        continue;
      }
      matched = true;
      if (option.value == OptionValue::none) {
        model.options.*option.field = 1;
      } else if (option.value == OptionValue::nextEntry ||
                 (entry.size() > option.keyword.size() && entry[option.keyword.size()] == ' ')) {
        model.options.*option.field = i + 1;
        if (option.overwriteField != nullptr) model.options.*option.overwriteField = i + 1;
        takesNext = true;
        break;
      } else {
        model.options.*option.field = i;
      }
    }
    if (takesNext) {
      ++i;  // the value, whatever it looks like
      continue;
    }
    if (!matched && entry.find('/', 1) != std::string::npos) {
      model.names.push_back(i);  // an absolute path
      continue;
    }
    model.groups.push_back(i);
  }
  return model;
}

// The expected outcome of checking one name: the printed reason and the
// status, or an empty reason and status 0.
struct CheckModel {
  std::string reason;
  int status = 0;
};

CheckModel modelPathCheck(const std::string& name, bool overwrite) {
  CheckModel outcome;
  struct stat facts {};
  if (stat(name.c_str(), &facts) == 0) {
    if (access(name.c_str(), W_OK) == 0 && !overwrite) {
      outcome.reason = "cannot overwright existing file " + name + "\n";
      outcome.status = 1;
    }
    return outcome;
  }
  const std::size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  struct stat directoryFacts {};
  const bool found = stat(directory.empty() ? "." : directory.c_str(), &directoryFacts) == 0;
  if ((found && !S_ISDIR(directoryFacts.st_mode)) ||
      (!found && (errno == ENOENT || errno == ENOTDIR))) {
    outcome.reason = "Cannot find directory " + directory + "\n";
    outcome.status = 2;
  }
  return outcome;
}

std::string missingNameText(const LanguageChoice& language) {
  if (language.language == Language::english) return "Mising resultfile for the last option\n";
  return language.utf8 ? "Fehlende Zieldatei f\xC3\xBCr die letzte Option\n"
                       : "Fehlende Zieldatei f\x81r die letzte Option\n";
}

// The index of the combination whose letters form this set, or -1.
int combinationOf(int set) {
  const auto& table = combinationTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (letterSet(table[i].name) == set) return static_cast<int>(i);
  }
  return -1;
}

// Console output of the run, kept in memory.
struct CapturedConsole {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* stream = nullptr;
  CapturedConsole() : stream(open_memstream(&bytes, &size)) { FUZZ_CHECK(stream != nullptr); }
  ~CapturedConsole() {
    if (stream != nullptr) std::fclose(stream);
    std::free(bytes);
  }
  std::string_view finish() {
    std::fclose(stream);
    stream = nullptr;
    return std::string_view(bytes, size);
  }
};

// The whole program on the command line, in a child process whose standard
// descriptors of `closed` (bits 0 to 2) are closed when it starts and whose
// budget is 4 KiB. The checks end the child as they ended the phases run in
// this process (`checked`, with `shown` on the console); where they passed,
// the reference file "ref", which the scratch directory lacks, or the insert
// file ends it before any result (1, 2 or 3, never 0, never a signal). The
// child creates, changes and removes nothing, and what it shows begins with
// what the checks showed, unless standard output is closed.
void checkWholeProgram(std::vector<char*>& argv, int closed, bool german, bool utf8, int checked,
                       std::string_view shown) {
  int out[2];
  FUZZ_CHECK(pipe(out) == 0);
  const fuzz::Listing before = fuzz::listScratch();
  const pid_t child = fork();
  FUZZ_CHECK(child >= 0);
  if (child == 0) {
    close(out[0]);
    dup2(out[1], STDOUT_FILENO);
    close(out[1]);
    const int input = open("/dev/null", O_RDONLY);
    dup2(input, STDIN_FILENO);
    close(input);
    for (int fd = 0; fd <= 2; ++fd) {
      if ((closed & (1 << fd)) != 0) close(fd);
    }
    openClosedStandardDescriptors();
    for (int fd = 0; fd <= 2; ++fd) {
      const int flags = fcntl(fd, F_GETFL);
      FUZZ_CHECK(flags >= 0);
      if ((closed & (1 << fd)) != 0)
        FUZZ_CHECK((flags & O_ACCMODE) == (fd == 0 ? O_WRONLY : O_RDONLY));
    }
    setenv("TARVEX_MEMORY", "4K", 1);
    setenv("LANG", german ? (utf8 ? "de_DE.UTF-8" : "de_DE") : "C", 1);
    _exit(runProgram(static_cast<int>(argv.size()) - 1, argv.data()));
  }
  close(out[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t got = 0; (got = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    FUZZ_CHECK(got > 0);
    output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  // A signal of the fuzzer's own (its timer) may interrupt the wait, as it
  // may interrupt the read above.
  int wait = 0;
  pid_t waited = 0;
  do {
    waited = waitpid(child, &wait, 0);
  } while (waited < 0 && errno == EINTR);
  FUZZ_CHECK(waited == child);
  FUZZ_CHECK(WIFEXITED(wait));
  const int status = WEXITSTATUS(wait);
  if (checked != 0) {
    FUZZ_CHECK(status == checked);
  } else {
    FUZZ_CHECK(status == kStatusFailure || status == kStatusNoMemory ||
               status == kStatusOpenFailed);
  }
  FUZZ_CHECK(fuzz::listScratch() == before);
  if ((closed & 2) != 0) {
    FUZZ_CHECK(output.empty());
  } else {
    FUZZ_CHECK(std::string_view(output).starts_with(shown));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  prepareFixture();
  fuzz::ByteReader reader(data, size);
  const std::uint8_t choice = reader.byte();
  const bool responseForm = (choice & 1) != 0;
  const std::string_view rest(reinterpret_cast<const char*>(reader.rest()), reader.left());

  std::string response;
  std::vector<std::string> given = {"tarvex"};
  if (responseForm) {
    response = std::string(kResponsePrefix) + std::string(rest);
    fuzz::writeFile("response", response);
    given.push_back("@");
    given.push_back("response");
  } else {
    given.push_back("ref");
    given.push_back("new");
    for (std::size_t at = 0; at < rest.size();) {
      const std::size_t zero = rest.find('\0', at);
      const std::size_t end = zero == std::string_view::npos ? rest.size() : zero;
      given.emplace_back(rest.substr(at, end - at));
      at = end + 1;
    }
  }
  std::vector<char*> argv;
  for (std::string& argument : given) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(given.size());

  const fuzz::Listing before = fuzz::listScratch();
  // What the driver holds up to the first reading of input.
  struct CommandLineRun {
    Report report;
    ArgumentList arguments;
    CommandScan scan;
    Settings settings;
  };
  auto run = std::make_unique<CommandLineRun>();
  CapturedConsole captured;
  run->report.console.out = captured.stream;
  run->report.language.language = (choice & 2) != 0 ? Language::german : Language::english;
  run->report.language.utf8 = (choice & 4) != 0;

  // The driver's order up to the first reading of input.
  int status = 0;
  bool listBuilt = false;
  try {
    endOn(run->report, buildArgumentList(run->arguments, argc, argv.data(), takeMemoryBudget()));
    listBuilt = true;
    if (run->arguments.count > 3) run->scan = scanCommandLine(run->arguments);
    printSwitchGroupLines(run->report, run->arguments, run->scan);
    run->settings = resolveSettings(run->arguments, run->scan);
    endOn(run->report, checkHeaderOptions(run->settings));
    endOn(run->report, checkResultFiles(run->report, run->settings).failure);
  } catch (const RunEnd& end) {
    status = end.status;
  }
  consoleFlush(run->report.console);
  const std::string_view output = captured.finish();
  FUZZ_CHECK(fuzz::listScratch() == before);  // the checks create, change and remove nothing
  if ((choice & 0x88) == 0x88) {
    checkWholeProgram(argv, (choice >> 4) & 7, run->report.language.language == Language::german,
                      run->report.language.utf8, status, output);
  }

  const ArgumentList& list = run->arguments;
  FUZZ_CHECK(list.count >= 0 && list.count <= kArgumentEntries);
  if (!listBuilt) {
    // Only an unusable list is refused while it is built: two arguments
    // without "@", or too many entries.
    FUZZ_CHECK(status == kStatusBadArguments);
    if (!responseForm) FUZZ_CHECK(argc == 3 || argc > kArgumentEntries);
    if (responseForm && list.count > 1) {
      releaseBulk(const_cast<char*>(list.entries[1]), response.size() + 1);
    }
    return 0;
  }
  FUZZ_CHECK(argc <= kArgumentEntries);

  std::vector<std::string> arguments;
  for (int i = 0; i < list.count; ++i) {
    FUZZ_CHECK(list.entries[static_cast<std::size_t>(i)] != nullptr);
    arguments.emplace_back(list.entries[static_cast<std::size_t>(i)]);
  }
  for (int i = list.count; i < kArgumentEntries; ++i) {
    FUZZ_CHECK(!argumentPresent(list, i));
  }
  if (responseForm) {
    FUZZ_CHECK(list.count >= 3 && arguments[0].empty());
    FUZZ_CHECK(arguments[1] == "ref" && arguments[2] == "new");
  } else {
    FUZZ_CHECK(list.count == argc);
    for (int i = 0; i < argc; ++i) {
      FUZZ_CHECK(arguments[static_cast<std::size_t>(i)] ==
                 std::string_view(given[static_cast<std::size_t>(i)].c_str()));
    }
  }

  // The scan.
  const ScanModel model = modelScan(arguments);
  for (const auto field : kAllFields) FUZZ_CHECK(run->scan.options.*field == model.options.*field);
  FUZZ_CHECK(run->scan.nameCount == static_cast<std::int32_t>(model.names.size()));
  FUZZ_CHECK(run->scan.groupCount == static_cast<std::int32_t>(model.groups.size()));
  FUZZ_CHECK(run->scan.resultNames[0] == 0);
  for (int k = 1; k < kArgumentEntries; ++k) {
    const std::size_t position = static_cast<std::size_t>(k - 1);
    const int expected = position < model.names.size() ? model.names[position] : 0;
    FUZZ_CHECK(run->scan.resultNames[static_cast<std::size_t>(k)] == expected);
  }
  std::array<int, kCombinationCount> lastGroup{};
  std::array<int, kCombinationCount> lastOverwrite{};
  std::string expectedOutput;
  for (std::size_t g = 0; g < model.groups.size(); ++g) {
    const std::string& text = arguments[static_cast<std::size_t>(model.groups[g])];
    expectedOutput += text + " " + std::to_string(text.size()) + "\n";
    const int set = letterSet(std::string_view(text).substr(1));
    const int index = combinationOf(set);
    FUZZ_CHECK((index >= 0) == accepted(set));
    if (index < 0) continue;
    const int ordinal = static_cast<int>(g + 1);
    lastGroup[static_cast<std::size_t>(index)] = ordinal;
    if (text.find_first_of("oO", 1) != std::string::npos) {
      lastOverwrite[static_cast<std::size_t>(index)] = ordinal;
    }
  }
  for (std::size_t i = 0; i < kCombinationCount; ++i) {
    FUZZ_CHECK(run->scan.slots[i].group == lastGroup[i]);
    FUZZ_CHECK(run->scan.slots[i].overwriteGroup == lastOverwrite[i]);
  }

  // The checks: the header-option rule, then every requested result in check
  // order, then the two header files.
  int expectedStatus = 0;
  const OptionSettings& o = model.options;
  const bool headerRuleBroken = o.hr1Flag != 0 && (o.heFlag == 0 || o.heAt == 0 || o.helAt == 0);
  if (headerRuleBroken) {
    expectedStatus = kStatusFailure;
  } else {
    struct Request {
      int argument;
      bool overwrite;
    };
    std::vector<Request> requests;
    for (const int index : checkOrder()) {
      const int group = lastGroup[static_cast<std::size_t>(index)];
      if (group == 0) continue;
      const std::size_t position = static_cast<std::size_t>(group - 1);
      requests.push_back({position < model.names.size() ? model.names[position] : 0,
                          lastOverwrite[static_cast<std::size_t>(index)] != 0});
    }
    if (o.hrf1At != 0) requests.push_back({o.hrf1At, o.hrf1Overwrite != 0});
    if (o.hrf2At != 0) requests.push_back({o.hrf2At, o.hrf2Overwrite != 0});
    for (const Request& request : requests) {
      const bool present = request.argument > 0 && request.argument < list.count;
      const std::string name =
          present ? arguments[static_cast<std::size_t>(request.argument)] : std::string();
      expectedOutput += "temp = " + std::to_string(request.argument) + "  " +
                        (request.argument == 0 ? arguments[0] : name) + "\n";
      if (!present) {
        expectedOutput += missingNameText(run->report.language);
        expectedStatus = kStatusMissingResult;
        break;
      }
      const CheckModel check = modelPathCheck(name, request.overwrite);
      expectedOutput += check.reason;
      if (check.status != 0) {
        expectedStatus = check.status;
        break;
      }
    }
  }
  FUZZ_CHECK(status == expectedStatus);
  if (headerRuleBroken) {
    // The rule's message comes from the catalogue, which the directory lacks;
    // no result file is checked.
    FUZZ_CHECK(output.starts_with(expectedOutput));
    FUZZ_CHECK(output.find("temp = ", expectedOutput.size()) == std::string_view::npos);
  } else {
    FUZZ_CHECK(output == expectedOutput);
  }

  if (responseForm) releaseBulk(const_cast<char*>(list.entries[1]), response.size() + 1);
  return 0;
}
