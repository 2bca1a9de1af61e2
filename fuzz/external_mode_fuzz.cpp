// Runs the whole program twice on the same two small texts, random global
// options and one to four switch groups: once with all the memory it may
// have, once with a budget so small that it compares by way of spill files
// (the external mode). Each run works in the same directory, made afresh
// with the inputs (the console names files by their full paths). Layout:
//   byte 0      flags, each given as an option with a name of its own behind
//               it: bit 0 "/M", 1 "/DT", 2 "/DS", 3 "/DL", 4 "/HE", 5 "/HR1",
//               6 "/HR2", 7 "/M:" (with a value)
//   byte 1      options with a value of the input: bit 0 "/HE:", 1 "/HEL:",
//               2 "/KB:", 3 "/KE:", 4 "/KL:", 5 "/KR:", 6 "/i" with an insert
//               file, 7 "/HRF1" and "/HRF2" with header files
//   byte 2      bits 0-2 the "/M#:" count (0 = not given), bits 3-4 the number
//               of switch groups less one, bits 5-7 the small budget (16
//               bytes, room for the insert text, to 1M: every one far
//               below what a run needs in memory)
//   then        two bytes per switch group: the class letter (z w g b t 1 2),
//               the order letter (none, a, n), then bits for l h r s and an
//               upper-case first letter (groups the program refuses are fine:
//               both runs must refuse them alike)
//   then        per value option in the order above: a length byte (% 4, for
//               the insert text % 8) and that many bytes
//   then        two bytes: the reference text's size, modulo (rest + 1)
//   the rest    the reference text, then the new text
// Both runs must end with the same status, write the same console bytes and
// leave the same files with the same bytes; the external run leaves nothing
// in its temporary directory. An empty input is read into memory whatever
// the budget (the mode is chosen by the sizes of two regular files), so both
// texts hold a byte at least.
//
// The program keeps its bulk memory until the process ends. So that one
// process can run it again and again, this target is linked with mmap,
// munmap and mremap wrapped (see CMakeLists.txt): the blocks a run maps and
// does not unmap are unmapped after it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "frame/driver.hpp"
#include "fuzz_support.hpp"
#include "scratch_directory.hpp"

extern "C" {
void* __real_mmap(void* address, std::size_t length, int protection, int flags, int fd,
                  off_t offset);
int __real_munmap(void* address, std::size_t length);
void* __real_mremap(void* address, std::size_t oldLength, std::size_t newLength, int flags, ...);
}

namespace {

// The blocks mapped while a run goes on and not yet unmapped, by address.
struct Mappings {
  std::mutex lock;
  bool tracking = false;
  std::map<void*, std::size_t> blocks;
};

Mappings& mappings() {
  static Mappings* const kept = new Mappings;  // used by worker threads until the end
  return *kept;
}

void unmapLeftBlocks() {
  Mappings& m = mappings();
  const std::lock_guard<std::mutex> guard(m.lock);
  m.tracking = false;
  for (const auto& [address, length] : m.blocks) __real_munmap(address, length);
  m.blocks.clear();
}

}  // namespace

extern "C" void* __wrap_mmap(void* address, std::size_t length, int protection, int flags, int fd,
                             off_t offset) {
  void* block = __real_mmap(address, length, protection, flags, fd, offset);
  Mappings& m = mappings();
  const std::lock_guard<std::mutex> guard(m.lock);
  if (m.tracking && block != MAP_FAILED) m.blocks[block] = length;
  return block;
}

extern "C" int __wrap_munmap(void* address, std::size_t length) {
  {
    Mappings& m = mappings();
    const std::lock_guard<std::mutex> guard(m.lock);
    m.blocks.erase(address);
  }
  return __real_munmap(address, length);
}

extern "C" void* __wrap_mremap(void* address, std::size_t oldLength, std::size_t newLength,
                               int flags, ...) {
  // The program never gives a new address (no MREMAP_FIXED).
  void* moved = __real_mremap(address, oldLength, newLength, flags);
  Mappings& m = mappings();
  const std::lock_guard<std::mutex> guard(m.lock);
  if (moved != MAP_FAILED) {
    const bool tracked = m.blocks.erase(address) != 0;
    if (tracked) m.blocks[moved] = newLength;
  }
  return moved;
}

namespace {

struct Outcome {
  int status = -1;
  std::string console;
  std::map<std::string, std::string> files;  // every file the run's directory holds
};

// The names and bytes of every file of the working directory.
std::map<std::string, std::string> filesHere() {
  std::map<std::string, std::string> files;
  DIR* directory = opendir(".");
  FUZZ_CHECK(directory != nullptr);
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    FUZZ_CHECK(fuzz::readFile(name, files[name]));
  }
  closedir(directory);
  return files;
}

bool emptyDirectory(const std::string& path) {
  DIR* directory = opendir(path.c_str());
  FUZZ_CHECK(directory != nullptr);
  bool empty = true;
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") empty = false;
  }
  closedir(directory);
  return empty;
}

// Runs the program in `directory` (made afresh with the inputs, removed
// afterwards) under the memory budget, with standard output in a memory file.
Outcome runIn(const std::string& directory, const std::map<std::string, std::string>& inputs,
              std::vector<std::string> arguments, const char* budget) {
  FUZZ_CHECK(mkdir(directory.c_str(), 0755) == 0);
  FUZZ_CHECK(chdir(directory.c_str()) == 0);
  for (const auto& [name, bytes] : inputs) fuzz::writeFile(name, bytes);
  FUZZ_CHECK(setenv("TARVEX_MEMORY", budget, 1) == 0);

  std::fflush(stdout);
  const int console = memfd_create("console", MFD_CLOEXEC);
  FUZZ_CHECK(console >= 0);
  const int kept = dup(STDOUT_FILENO);
  FUZZ_CHECK(kept >= 0);
  FUZZ_CHECK(dup2(console, STDOUT_FILENO) == STDOUT_FILENO);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  Outcome outcome;
  {
    Mappings& m = mappings();
    const std::lock_guard<std::mutex> guard(m.lock);
    m.tracking = true;
  }
  outcome.status = runProgram(static_cast<int>(arguments.size()), argv.data());
  unmapLeftBlocks();
  std::fflush(stdout);
  FUZZ_CHECK(dup2(kept, STDOUT_FILENO) == STDOUT_FILENO);
  close(kept);
  FUZZ_CHECK(lseek(console, 0, SEEK_SET) == 0);
  char piece[4096];
  for (ssize_t got; (got = read(console, piece, sizeof piece)) != 0;) {
    FUZZ_CHECK(got > 0);
    outcome.console.append(piece, static_cast<std::size_t>(got));
  }
  close(console);
  outcome.files = filesHere();
  FUZZ_CHECK(chdir("..") == 0);
  std::error_code error;
  std::filesystem::remove_all(directory, error);
  FUZZ_CHECK(!error);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& scratch = fuzz::enterScratchDirectory("tarvex-external-mode");
  fuzz::emptyScratch();
  fuzz::ByteReader reader(data, size);
  const fuzz::RunChoices choices = fuzz::readRunChoices(reader);
  static constexpr const char* kBudgets[] = {"16", "100", "1K", "4K", "16K", "64K", "256K", "1M"};
  const char* budget = kBudgets[choices.own() & 7];

  std::vector<std::string> groups;
  for (int g = 0; g < choices.groupCount(); ++g) {
    const std::uint8_t letters = reader.byte();
    const std::uint8_t extras = reader.byte();
    std::string group = "/";
    group += "zwgbt12"[letters % 7];
    if (const int order = letters / 7 % 3; order != 0) group += order == 1 ? 'a' : 'n';
    for (int k = 0; k < 4; ++k) {
      if ((extras & (1 << k)) != 0) group += "lhrs"[k];
    }
    if ((extras & 0x10) != 0) group[1] = static_cast<char>(group[1] - 'a' + 'A');
    groups.push_back(group);
  }

  std::vector<std::string> arguments = {"tarvex", "ref", "new"};
  fuzz::PairedNames names;
  std::map<std::string, std::string> inputs;
  std::string insertText;
  fuzz::appendGlobalOptions(reader, choices, names, arguments, insertText);
  if (choices.insertGiven()) inputs["ins"] = insertText;
  for (const std::string& group : groups) {
    arguments.push_back(names.next());
    arguments.push_back(group);
  }

  const fuzz::TwoTexts texts = fuzz::readTwoTexts(reader);
  inputs["ref"] = std::string(texts.reference);
  inputs["new"] = std::string(texts.newText);
  if (inputs["ref"].empty() || inputs["new"].empty()) return 0;

  // The external run's spill files go to a directory of its own.
  const std::string temporary = scratch + "/tmp";
  FUZZ_CHECK(mkdir(temporary.c_str(), 0755) == 0);
  const char* outerTemporary = std::getenv("TMPDIR");
  const std::string kept = outerTemporary != nullptr ? outerTemporary : "";
  const Outcome inMemory = runIn("run", inputs, arguments, "1024G");
  FUZZ_CHECK(setenv("TMPDIR", temporary.c_str(), 1) == 0);
  const Outcome external = runIn("run", inputs, arguments, budget);
  if (outerTemporary != nullptr) {
    FUZZ_CHECK(setenv("TMPDIR", kept.c_str(), 1) == 0);
  } else {
    FUZZ_CHECK(unsetenv("TMPDIR") == 0);
  }

  if (external.status != inMemory.status || external.console != inMemory.console ||
      external.files != inMemory.files) {
    std::fprintf(stderr, "budget %s, arguments:", budget);
    for (const std::string& argument : arguments) std::fprintf(stderr, " [%s]", argument.c_str());
    std::fprintf(stderr, "\nstatus in memory %d, external %d\n", inMemory.status, external.status);
    std::fprintf(stderr, "console in memory:\n%s\nconsole external:\n%s\n",
                 inMemory.console.c_str(), external.console.c_str());
    for (const auto& [name, bytes] : inMemory.files) {
      const auto found = external.files.find(name);
      if (found == external.files.end()) {
        std::fprintf(stderr, "%s: not written externally\n", name.c_str());
      } else if (found->second != bytes) {
        std::fprintf(stderr, "%s differs (%zu bytes in memory, %zu external)\n", name.c_str(),
                     bytes.size(), found->second.size());
      }
    }
    for (const auto& [name, bytes] : external.files) {
      if (inMemory.files.count(name) == 0) {
        std::fprintf(stderr, "%s: written externally only\n", name.c_str());
      }
    }
  }
  FUZZ_CHECK(external.status == inMemory.status);
  FUZZ_CHECK(external.console == inMemory.console);
  FUZZ_CHECK(external.files == inMemory.files);
  FUZZ_CHECK(emptyDirectory(temporary));
  return 0;
}
