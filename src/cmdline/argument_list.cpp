#include "cmdline/argument_list.hpp"

#include <cerrno>
#include <new>
#include <string>

#include "report/message_catalogue.hpp"
#include "platform/file_system.hpp"
#include "platform/memory.hpp"
#include "platform/memory_budget.hpp"
#include "platform/reading_file.hpp"
#include "report/report.hpp"

const char* argumentText(const ArgumentList& list, int index) {
  if (!argumentPresent(list, index)) return "";
  return list.entries[static_cast<std::size_t>(index)];
}

bool argumentPresent(const ArgumentList& list, int index) {
  return index >= 0 && index < list.count && index < kArgumentEntries &&
         list.entries[static_cast<std::size_t>(index)] != nullptr;
}

namespace {

bool isGraphic(unsigned char byte) { return byte >= 0x21 && byte <= 0x7E; }

bool append(ArgumentList& list, const char* text) {
  if (list.count >= kArgumentEntries) return false;
  list.entries[static_cast<std::size_t>(list.count)] = text;
  ++list.count;
  return true;
}

[[noreturn]] void refuseArguments(Report& report) {
  printMessage(report, kMessageBadArguments);
  endRun(report, kStatusBadArguments);
}

// A response file that does not open, or opens and cannot be read (a
// directory, a file of /proc that refuses reads): message 1, the error
// number, a key wait.
[[noreturn]] void refuseUnreadableList(Report& report, int error) {
  printMessage(report, kMessageEmptyFile);
  consolePrintf(report.console, kTextErrorNumber, error);
  waitForKey(report.console);
  endRun(report, kStatusOpenFailed);
}

[[noreturn]] void refuseShortList(Report& report, const std::string& path) {
  printMessage(report, kMessageEmptyFile);
  consolePrintf(report.console, kTextEmptyFile, path.c_str());
  waitForKey(report.console);
  endRun(report, kStatusFailure);
}

void readResponseFile(Report& report, ArgumentList& arguments, const char* name,
                      const MemoryBudget& budget) {
  if (!canReadFile(name)) refuseArguments(report);
  const std::string path = fullPath(name);
  // The path stays in use for the whole run (it is printed on failure).
  const FileFacts facts = queryFile(path.c_str());

  char* buffer = nullptr;
  std::uint64_t size = 0;
  ReadingFile file;
  if (facts.regular && facts.size >= 2) {
    buffer = static_cast<char*>(allocateBulk(facts.size + 1));
    if (buffer == nullptr) endWithoutBuffer(report);
    if (!openForReading(file, path.c_str())) {
      const int error = errno;
      releaseBulk(buffer, facts.size + 1);
      refuseUnreadableList(report, error);
    }
    const std::int64_t got = readUpTo(file, buffer, facts.size);
    if (got < 0) {
      const int error = errno;
      releaseBulk(buffer, facts.size + 1);
      refuseUnreadableList(report, error);
    }
    size = static_cast<std::uint64_t>(got);
    if (size < 2) refuseShortList(report, path);
  } else {
    // A pipe or device is read to its end, and so is a regular file that is
    // shorter or whose size says nothing (the files of /proc report 0): it
    // is too short only once a read found less.
    if (!openForReading(file, path.c_str())) refuseUnreadableList(report, errno);
    const StreamContents contents = readStreamToEnd(file, 0, budget.input);
    if (contents.readError != 0) refuseUnreadableList(report, contents.readError);
    if (!contents.ok) endWithoutBuffer(report);
    if (contents.size < 2) refuseShortList(report, path);
    buffer = contents.bytes;
    size = contents.size;
  }
  size = dropCarriageReturns(buffer, size);
  buffer[size] = '\0';
  arguments.count = 1;
  arguments.entries[0] = "";
  if (!parseResponseText(arguments, buffer, size)) refuseArguments(report);
}

}  // namespace

bool parseResponseText(ArgumentList& list, char* text, std::uint64_t size) {
  std::uint64_t p = 0;
  while (p < size) {
    const unsigned char byte = static_cast<unsigned char>(text[p]);
    if (byte == '\n') {
      text[p++] = '\0';
    } else if (byte == '*') {
      while (p < size && text[p] != '\n') ++p;
      if (p < size) text[p++] = '\0';
    } else if (byte == '"') {
      ++p;
      if (!append(list, text + p)) return false;
      while (p < size && text[p] != '"' && text[p] != '*' && text[p] != '\n') ++p;
      if (p < size) text[p++] = '\0';
    } else if (!isGraphic(byte)) {
      ++p;
    } else {
      if (!append(list, text + p)) return false;
      while (p < size && isGraphic(static_cast<unsigned char>(text[p]))) ++p;
      if (p < size) text[p++] = '\0';
    }
  }
  return true;
}

void buildArgumentList(Report& report, ArgumentList& arguments, int argc, char** argv,
                       const MemoryBudget& budget) {
  if (argc == 3) {
    if (argv[1][0] != '@') refuseArguments(report);
    // Whatever memory reading the response file cannot get (its path, its
    // text) ends the run like its buffer.
    try {
      readResponseFile(report, arguments, argv[2], budget);
    } catch (const std::bad_alloc&) {
      endWithoutBuffer(report);
    }
    return;
  }
  if (argc > kArgumentEntries) refuseArguments(report);
  for (int i = 0; i < argc; ++i) arguments.entries[static_cast<std::size_t>(i)] = argv[i];
  arguments.count = argc;
}
