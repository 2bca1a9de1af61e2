#include "cmdline/argument_list.hpp"

#include <cerrno>
#include <new>
#include <string>
#include <utility>

#include "platform/file_system.hpp"
#include "platform/memory.hpp"
#include "platform/memory_budget.hpp"
#include "platform/reading_file.hpp"
#include "platform/small_file.hpp"

const char* argumentText(const ArgumentList& list, int index) {
  // An absent entry reads as empty text, not as a null pointer, so callers may look at the first
  // character untested.
  if (!argumentPresent(list, index)) return "";
  return list.entries[static_cast<std::size_t>(index)];
}

bool argumentPresent(const ArgumentList& list, int index) {
  return index >= 0 && index < list.count && index < kArgumentEntries &&
         list.entries[static_cast<std::size_t>(index)] != nullptr;
}

namespace {

bool isGraphic(unsigned char byte) { return byte >= 0x21 && byte <= 0x7E; }

// Stores the pointer, not a copy of the text. With entry 0 already taken, a response file can
// supply 511 arguments.
bool append(ArgumentList& list, const char* text) {
  if (list.count >= kArgumentEntries) return false;
  list.entries[static_cast<std::size_t>(list.count)] = text;
  ++list.count;
  return true;
}

Failure readResponseFile(ArgumentList& arguments, const char* name, const MemoryBudget& budget) {
  if (!canReadFile(name)) return Failure(FailureKind::badArguments);
  std::string path = fullPath(name);

  // A response file that does not open, or opens and cannot be read (a
  // directory, a file of /proc that refuses reads), is unreadable; one of
  // less than two bytes too short, once a read found less (the files of
  // /proc report a size of 0). A stream takes at most the budget's input
  // bytes.
  Bulk held;
  SmallFileLimits limits;
  limits.limit = budget.input;
  const SmallFileOutcome outcome = readSmallFile(path.c_str(), held, limits);
  switch (outcome.what) {
    case SmallFileRead::openFailed:
    case SmallFileRead::readFailed: return Failure(FailureKind::responseUnreadable, outcome.error);
    case SmallFileRead::noBuffer: return Failure(FailureKind::noBuffer);
    case SmallFileRead::read: break;
  }
  if (outcome.size < 2) return Failure(FailureKind::responseTooShort, 0, std::move(path));
  // The arguments point into the text: it stays for the whole run.
  held.keep();
  char* text = outcome.text;
  const std::uint64_t size = dropCarriageReturns(text, outcome.size);
  text[size] = '\0';
  arguments.count = 1;
  arguments.entries[0] = "";
  if (!parseResponseText(arguments, text, size)) return Failure(FailureKind::badArguments);
  return {};
}

}  // namespace

// Each separator after an argument is overwritten with a zero, which ends that argument. The text
// 'old.txt "new file" *note', a line feed and '/w' give the entries "old.txt", "new file" and
// "/w". A '*' inside an unquoted word stays part of it.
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
      // Blanks, control bytes and bytes above 0x7E separate unquoted words, so a name that
      // contains them needs quotes.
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
