/*
 * Reads a whole named file into one block and hands it to the caller, or reports which stage
 * failed. The file's reported size picks the path: a regular file with a size gets one block cut
 * to fit, and the rest is read as a stream that grows. Both paths end in the same step, which
 * passes the block to the caller.
 */
#include "platform/small_file.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "platform/memory.hpp"
#include "platform/reading_file.hpp"

namespace {

// The error is passed by value, so errno is taken before the caller's open file is destroyed on
// return.
SmallFileOutcome failed(SmallFileRead what, int error) {
  SmallFileOutcome outcome;
  outcome.what = what;
  outcome.error = error;
  return outcome;
}

// What a read into the block gave: the block holds `contents`.
SmallFileOutcome readInto(Bulk& block, const StreamContents& contents, std::uint64_t reserve) {
  block.block = contents.bytes;
  block.bytes = contents.capacity;
  SmallFileOutcome outcome;
  outcome.text = contents.bytes + reserve;
  outcome.size = contents.size;
  return outcome;
}

}  // namespace

SmallFileOutcome readSmallFile(const char* name, Bulk& block, const SmallFileLimits& limits) {
  // Emptied first, so every failure below leaves the caller with an empty block.
  block.release();
  ReadingFile file;
  if (!openForReading(file, name)) return failed(SmallFileRead::openFailed, errno);
  struct stat facts {};
  const std::uint64_t size =
      fstat(file.fd, &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_size > 0
          ? static_cast<std::uint64_t>(facts.st_size)
          : 0;
  if (size == 0) {
    const StreamContents contents = readStreamToEnd(file, limits.reserve, limits.limit);
    if (contents.readError != 0) return failed(SmallFileRead::readFailed, contents.readError);
    if (!contents.ok) return failed(SmallFileRead::noBuffer, errno);
    return readInto(block, contents, limits.reserve);
  }
  StreamContents contents;
  // With a reserve of 16 and a size of 100 this is 117: the text starts at 16 and one byte remains
  // behind it.
  contents.capacity = limits.reserve + size + 1;
  if (limits.sizeWithinLimit && contents.capacity > limits.limit) {
    return failed(SmallFileRead::noBuffer, ENOMEM);
  }
  contents.bytes = static_cast<char*>(allocateBulk(contents.capacity));
  if (contents.bytes == nullptr) return failed(SmallFileRead::noBuffer, errno);
  const std::int64_t got = readUpTo(file, contents.bytes + limits.reserve, size);
  if (got < 0) {
    // Kept, since releasing the block may change errno.
    const int error = errno;
    releaseBulk(contents.bytes, contents.capacity);
    return failed(SmallFileRead::readFailed, error);
  }
  contents.size = static_cast<std::uint64_t>(got);
  // The file is read to its end, whatever its size said; a failure here
  // releases the block.
  if (contents.size == size && readOnToEnd(file, contents, limits.reserve, limits.limit) < 0) {
    if (contents.readError != 0) return failed(SmallFileRead::readFailed, contents.readError);
    return failed(SmallFileRead::noBuffer, errno);
  }
  return readInto(block, contents, limits.reserve);
}
