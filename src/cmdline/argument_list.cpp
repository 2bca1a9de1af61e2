#include "cmdline/argument_list.hpp"

#include <cerrno>
#include <new>
#include <string>
#include <utility>

#include "platform/file_system.hpp"
#include "platform/memory.hpp"
#include "platform/memory_budget.hpp"
#include "platform/reading_file.hpp"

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

Failure readResponseFile(ArgumentList& arguments, const char* name, const MemoryBudget& budget) {
  if (!canReadFile(name)) return Failure(FailureKind::badArguments);
  std::string path = fullPath(name);
  const FileFacts facts = queryFile(path.c_str());

  char* buffer = nullptr;
  std::uint64_t size = 0;
  ReadingFile file;
  // A response file that does not open, or opens and cannot be read (a
  // directory, a file of /proc that refuses reads), is unreadable; one of
  // less than two bytes too short.
  if (facts.regular && facts.size >= 2) {
    buffer = static_cast<char*>(allocateBulk(facts.size + 1));
    if (buffer == nullptr) return Failure(FailureKind::noBuffer);
    if (!openForReading(file, path.c_str())) {
      const int error = errno;
      releaseBulk(buffer, facts.size + 1);
      return Failure(FailureKind::responseUnreadable, error);
    }
    const std::int64_t got = readUpTo(file, buffer, facts.size);
    if (got < 0) {
      const int error = errno;
      releaseBulk(buffer, facts.size + 1);
      return Failure(FailureKind::responseUnreadable, error);
    }
    size = static_cast<std::uint64_t>(got);
    if (size < 2) return Failure(FailureKind::responseTooShort, 0, std::move(path));
  } else {
    // A pipe or device is read to its end, and so is a regular file that is
    // shorter or whose size says nothing (the files of /proc report 0): it
    // is too short only once a read found less.
    if (!openForReading(file, path.c_str())) {
      return Failure(FailureKind::responseUnreadable, errno);
    }
    const StreamContents contents = readStreamToEnd(file, 0, budget.input);
    if (contents.readError != 0) {
      return Failure(FailureKind::responseUnreadable, contents.readError);
    }
    if (!contents.ok) return Failure(FailureKind::noBuffer);
    if (contents.size < 2) return Failure(FailureKind::responseTooShort, 0, std::move(path));
    buffer = contents.bytes;
    size = contents.size;
  }
  size = dropCarriageReturns(buffer, size);
  buffer[size] = '\0';
  arguments.count = 1;
  arguments.entries[0] = "";
  if (!parseResponseText(arguments, buffer, size)) return Failure(FailureKind::badArguments);
  return {};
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

Failure buildArgumentList(ArgumentList& arguments, int argc, char** argv,
                          const MemoryBudget& budget) {
  if (argc == 3) {
    if (argv[1][0] != '@') return Failure(FailureKind::badArguments);
    // Whatever memory reading the response file cannot get (its path, its
    // text) is reported like its buffer.
    try {
      return readResponseFile(arguments, argv[2], budget);
    } catch (const std::bad_alloc&) {
      return Failure(FailureKind::noBuffer);
    }
  }
  if (argc > kArgumentEntries) return Failure(FailureKind::badArguments);
  for (int i = 0; i < argc; ++i) arguments.entries[static_cast<std::size_t>(i)] = argv[i];
  arguments.count = argc;
  return {};
}
