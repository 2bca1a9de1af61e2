#include "input/file_loading.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "input/line_table.hpp"
#include "input/record_cut.hpp"
#include "input/text_mode.hpp"
#include "platform/file_system.hpp"
#include "platform/memory.hpp"
#include "platform/memory_budget.hpp"
#include "platform/reading_file.hpp"
#include "platform/small_file.hpp"
#include "platform/workers.hpp"

std::string_view headingLine(const InputText& text) {
  if (text.bytes == nullptr) return {};
  std::uint64_t length = 0;
  if (text.headerOffset > 0) {
    length = text.headerOffset;
    while (length > 0 && text.bytes[length - 1] == '\n') --length;
  } else {
    length = std::min(text.headingLength, text.byteCount);
    const void* zero = std::memchr(text.bytes, '\0', static_cast<std::size_t>(length));
    if (zero != nullptr) {
      length = static_cast<std::uint64_t>(static_cast<const char*>(zero) - text.bytes);
    }
  }
  return std::string_view(text.bytes, static_cast<std::size_t>(length));
}

std::uint64_t cutAtCtrlZ(char* bytes, std::uint64_t count) {
  TextModeState state;
  textModePiece(state, bytes, count, true, false);
  return textModeCount(state);
}

Failure emptyInput(InputRole role, const char* name) {
  return Failure(role == InputRole::newFile ? FailureKind::emptyNew : FailureKind::emptyReference,
                 0, name);
}

Failure checkInputNames(const char* referenceName, const char* newName) {
  if (referenceName == nullptr || newName == nullptr) return Failure(FailureKind::badArguments);
  return {};
}

const char* inputName(const Settings& settings, InputRole role) {
  return role == InputRole::newFile ? settings.newName : settings.referenceName;
}

const std::optional<FileRequest>& headerFileOf(const Settings& settings, InputRole role) {
  return role == InputRole::newFile ? settings.newHeaderFile : settings.referenceHeaderFile;
}

Failure checkNamesBeforeReading(const Settings& settings, InputRole role) {
  if (role != InputRole::reference) return {};
  return checkInputNames(settings.referenceName, settings.newName);
}

namespace {

// A block of `bytes` for an input text, if it fits within `limit`.
char* allocateWithin(std::uint64_t bytes, std::uint64_t limit) {
  if (bytes > limit) {
    errno = ENOMEM;
    return nullptr;
  }
  return static_cast<char*>(allocateBulk(bytes));
}

}  // namespace

Failure loadInsertFile(const char* name, const MemoryBudget& budget, InsertText& insert) {
  insert = InsertText{};
  // A missing or unreadable insert file is passed over without a word.
  if (name == nullptr || !canReadFile(name)) return {};
  std::string path;
  try {
    path = fullPath(name);
  } catch (const std::bad_alloc&) {
    return Failure(FailureKind::noBuffer);
  }
  // The insert text takes at most the budget's input bytes, a line feed in
  // front of it and a zero byte behind. A file is empty only once a read
  // found nothing in it (the files of /proc report a size of 0).
  Bulk held;
  SmallFileLimits limits;
  limits.reserve = 1;
  limits.limit = budget.input;
  limits.sizeWithinLimit = true;
  const SmallFileOutcome outcome = readSmallFile(name, held, limits);
  switch (outcome.what) {
    case SmallFileRead::openFailed: return Failure(FailureKind::inputOpenFailed, outcome.error);
    case SmallFileRead::readFailed: return Failure(FailureKind::inputReadFailed, outcome.error);
    case SmallFileRead::noBuffer: return Failure(FailureKind::noBuffer);
    case SmallFileRead::read: break;
  }
  if (outcome.size == 0) return Failure(FailureKind::emptyInsert, 0, std::move(path));
  // The text is written after every result line: it stays for the whole run.
  char* bytes = static_cast<char*>(held.keep());
  const std::uint64_t read = dropCarriageReturns(outcome.text, outcome.size);
  bytes[0] = '\n';
  bytes[read + 1] = '\0';
  insert.bytes = bytes;
  insert.length = cutAtCtrlZ(bytes, read + 1);
  return {};
}

namespace {

// How reading a regular input file of known size ended.
enum class RegularRead { done, noBuffer, openFailed, scanFailed, endFailed };

struct RegularOutcome {
  RegularRead step = RegularRead::done;
  int error = 0;
};

// Reads a regular file of `size` bytes (> 0) into a buffer of its own, in
// pieces on the workers, and on to its end, whatever its size said; the
// bytes that came beyond it are not scanned (but counted with `lineFeeds`).
// On failure the outcome tells the step and its errno; the buffer is then
// released, except after a failed scan, which ends the run.
RegularOutcome readRegularInput(const char* name, std::uint64_t size, std::uint64_t limit,
                                Workers workers, StreamContents& contents, ByteFacts& bytes,
                                std::uint64_t* lineFeeds) {
  ReadingFile file;
  contents.capacity = size + 1;
  contents.bytes = allocateWithin(contents.capacity, limit);
  if (contents.bytes == nullptr) return RegularOutcome{RegularRead::noBuffer, errno};
  if (!openForReading(file, name)) {
    const int error = errno;
    releaseBulk(contents.bytes, contents.capacity);
    contents = StreamContents{};
    return RegularOutcome{RegularRead::openFailed, error};
  }
  const std::int64_t got =
      readAndScan(file, contents.bytes, size, workers, bytes, kReadPieceBytes, lineFeeds);
  if (got < 0) return RegularOutcome{RegularRead::scanFailed, errno};
  contents.size = static_cast<std::uint64_t>(got);
  if (contents.size == size) {
    const std::int64_t more = readOnToEnd(file, contents, 0, limit);
    if (more < 0) return RegularOutcome{RegularRead::endFailed, errno};
    if (more > 0) {
      bytes = ByteFacts{};
      if (lineFeeds != nullptr) {
        *lineFeeds += lineFeedsIn(contents.bytes + size, static_cast<std::uint64_t>(more));
      }
    }
  }
  return RegularOutcome{};
}

// The limit of an input text beside the bytes the other one already holds:
// the two texts together stay within the memory the run may use.
std::uint64_t textLimit(const MemoryBudget& budget, std::uint64_t heldBytes) {
  return budget.input > heldBytes ? budget.input - heldBytes : 0;
}

}  // namespace

InputReadAhead readInputAhead(const char* name, std::uint64_t heldBytes, const MemoryBudget& budget,
                              Workers workers) {
  InputReadAhead ahead;
  const FileFacts facts = queryFile(name);
  if (!facts.found || !facts.regular || facts.size == 0) return ahead;
  std::uint64_t lineFeeds = 0;
  const RegularOutcome outcome = readRegularInput(name, facts.size, textLimit(budget, heldBytes),
                                                  workers, ahead.contents, ahead.bytes, &lineFeeds);
  if (outcome.step != RegularRead::done) {
    if (outcome.step == RegularRead::scanFailed) {
      releaseBulk(ahead.contents.bytes, ahead.contents.capacity);
    }
    return InputReadAhead{};
  }
  ahead.ready = true;
  ahead.fileSize = facts.size;
  ahead.lineFeeds = lineFeeds;
  return ahead;
}

void releaseReadAhead(InputReadAhead& ahead) {
  if (ahead.ready) releaseBulk(ahead.contents.bytes, ahead.contents.capacity);
  ahead = InputReadAhead{};
}

OutgrownInput::~OutgrownInput() {
  if (contents.bytes != nullptr) releaseBulkRest(contents.bytes, contents.capacity, given);
}

Failure loadInputFile(LoadedInput& loaded, InputRole role, const char* name,
                      std::uint64_t heldBytes, const MemoryBudget& budget, Workers workers,
                      InputReadAhead* readAhead, OutgrownInput* outgrown) {
  InputText& text = loaded.text;
  LineTable& table = loaded.table;

  StreamContents contents;
  ByteFacts bytes;  // a stream's bytes are not scanned as they arrive
  std::uint64_t fileSize = 0;
  if (readAhead != nullptr && readAhead->ready) {
    // Read already, while its lines were counted for the mode choice.
    contents = readAhead->contents;
    bytes = readAhead->bytes;
    fileSize = readAhead->fileSize;
    *readAhead = InputReadAhead{};
  } else {
    const FileFacts facts = queryFile(name);
    if (!facts.found) return Failure(FailureKind::inputOpenFailed, errno);
    fileSize = facts.size;
    const std::uint64_t limit = textLimit(budget, heldBytes);
    if (facts.regular && facts.size > 0) {
      if (outgrown != nullptr && facts.size >= limit) {
        outgrown->happened = true;
        return {};
      }
      const RegularOutcome outcome =
          readRegularInput(name, facts.size, limit, workers, contents, bytes, nullptr);
      switch (outcome.step) {
        case RegularRead::done: break;
        case RegularRead::noBuffer: return Failure(FailureKind::textBuffer, outcome.error);
        case RegularRead::openFailed: return Failure(FailureKind::inputOpenFailed, outcome.error);
        // A file that opened but could not be read (a device or a file of
        // /proc that refuses reads, an I/O error) ends the run like one that
        // did not open.
        case RegularRead::scanFailed: return Failure(FailureKind::inputReadFailed, outcome.error);
        case RegularRead::endFailed:
          if (contents.readError != 0) {
            return Failure(FailureKind::inputReadFailed, contents.readError);
          }
          return Failure(FailureKind::textBuffer, outcome.error);
      }
    } else {
      // A pipe or device, or a regular file whose size says nothing (the
      // files of /proc report 0): read to its end; its size is what it
      // delivered.
      ReadingFile file;
      // A file is empty only once a read found nothing in it.
      if (!openForReading(file, name)) return Failure(FailureKind::inputOpenFailed, errno);
      // A stream that may be handed on takes at most half the memory left:
      // the external mode needs the other half beside the bytes read until
      // it has spread them.
      const std::uint64_t streamLimit = outgrown != nullptr ? limit / 2 : limit;
      if (outgrown != nullptr && streamLimit < 2) {
        // No room at all beside the other input: handed on unread.
        outgrown->happened = true;
        outgrown->file.fd = file.fd;
        file.fd = -1;
        return {};
      }
      contents = readStreamToEnd(file, 0, streamLimit, outgrown != nullptr);
      if (contents.readError != 0) {
        return Failure(FailureKind::inputReadFailed, contents.readError);
      }
      if (outgrown != nullptr && !contents.outgrown && contents.ok &&
          outgrown->bytesPerRecord > 0) {
        const std::uint64_t records = lineFeedsIn(contents.bytes, contents.size) + 1;
        const std::uint64_t room = limit > contents.size ? limit - contents.size : 0;
        // More records than a line table can number go the same way: by way
        // of spill files they are numbered in full.
        contents.outgrown = records > room / outgrown->bytesPerRecord ||
                            records > recordNumberRoom(firstRecordNumber());
      }
      if (contents.outgrown) {
        outgrown->happened = true;
        outgrown->contents = contents;
        outgrown->file.fd = file.fd;
        file.fd = -1;
        return {};
      }
      if (!contents.ok) return Failure(FailureKind::textBuffer, errno);
      if (contents.size == 0) return emptyInput(role, name);
    }
  }
  text.bytes = contents.bytes;
  text.allocated = contents.capacity;
  const std::uint64_t size = std::max(fileSize, contents.size);
  TextModeState textMode;
  const std::uint64_t read =
      textModePiece(textMode, text.bytes, contents.size, true, bytes.carriageReturn, bytes.ctrlZ);
  text.bytes[read] = '\0';
  text.byteCount = read;
  // The filters put no zero byte inside the text; only the file's own and
  // the one that replaces a Ctrl-Z can be there.
  text.mayHoldZeroBytes = bytes.zeroByte || bytes.ctrlZ;
  text.readShortfall = size + 1 - read;
  if (!allocateLineTable(table, text.readShortfall)) {
    return Failure(FailureKind::inputMemory, errno);
  }
  text.byteCount = textModeCount(textMode);
  return {};
}
